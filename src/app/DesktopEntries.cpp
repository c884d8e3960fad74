// The window module's one entry point: what the program calls once it has
// loaded the module (see DesktopModule.h).
#include "app/DesktopModule.h"
#include "platform/qt/ClipboardServer.h"
#include "platform/qt/WaylandScreenOpening.h"
#include "readers/qt/QtImageReader.h"

extern "C" __attribute__((visibility("default"))) const kv::TDesktopEntries*
KorvaletDesktopEntries() {
    static const kv::TDesktopEntries entries{&kv::RunWindowProgram, &kv::ReadImageWithQt,
                                             &plat::ServeClipboardInBackground,
                                             &plat::OpenWaylandScreenNow, &kv::RunWithToolkit};
    return &entries;
}

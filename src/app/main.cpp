#include "app/ClipboardKeeper.h"
#include "app/CommandLine.h"
#include "app/DesktopModule.h"
#include "platform/core/Exceptions.h"
#include "platform/core/KeepClipboardSwitch.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/x11/X11Screen.h"

#include <cstring>
#include <iostream>
#include <unistd.h>

namespace {

int RunWindow(int argc, char** argv, kv::TStartCommand start) {
    const kv::TDesktopEntries* entries = nullptr;
    try {
        entries = &kv::DesktopModule();
    } catch (const plat::Exception& e) {
        std::cerr << "korvalet: " << e.Message() << "\n";
        return 1;
    }
    return entries->RunWindowProgram(argc, argv, start);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 1) return RunWindow(argc, argv, kv::TStartCommand::None);
    // The desktop entry's "Area" action: the window's own area capture.
    if (argc == 2 && std::strcmp(argv[1], "--select-area") == 0)
        return RunWindow(1, argv, kv::TStartCommand::AreaCapture);
    // The window's picture on the clipboard, handed over as the window ended.
    if (argc == 2 && std::strcmp(argv[1], plat::KeepClipboardSwitch) == 0)
        return kv::KeepClipboardPicture(STDIN_FILENO, std::cerr, [](const plat::TBitmap& bitmap) {
            kv::DesktopModule().ServeClipboard(bitmap);
        });

    // The command line reads X directly and loads Qt only for what needs it:
    // the clipboard, and picture formats our own readers do not take.
    kv::TCommandLineServices services;
    // A Wayland session's screen is read only through the desktop's portal
    // (its X server, if any, sees a black desktop).
    if (plat::IsWaylandSession())
        services.OpenScreen = [] { return kv::DesktopModule().OpenWaylandScreen(); };
    else
        services.OpenScreen = [] {
            return std::unique_ptr<plat::IScreen>(plat::TX11Screen::Open());
        };
    services.ServeClipboard = [](const plat::TBitmap& bitmap) {
        kv::DesktopModule().ServeClipboard(bitmap);
    };
    services.ReadOtherImage = [](const std::string& fileName) {
        return kv::DesktopModule().ReadImage(fileName);
    };
    services.RunWithToolkit = [](const std::function<int()>& job) {
        return kv::DesktopModule().RunWithToolkit(job);
    };
    return kv::RunCommandLine(argc, argv, std::cout, std::cerr, services);
}

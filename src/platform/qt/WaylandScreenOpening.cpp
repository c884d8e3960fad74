#include "platform/qt/WaylandScreenOpening.h"

#include "platform/qt/OutputsInPicture.h"
#include "platform/wayland/PortalScreenshot.h"
#include "platform/wayland/WaylandOutputs.h"
#include "platform/wayland/WaylandScreen.h"
#include "readers/ImageImport.h"
#include "readers/qt/QtImageReader.h"

#include <QCoreApplication>

#include <cstdlib>
#include <string_view>

namespace plat {

namespace {

// The portal may first ask the user (a desktop's permission prompt): the
// wait leaves time to answer it.
constexpr std::chrono::seconds PortalWait{120};

// Whether the compositor's own copy may be tried first: KORVALET_WAYLAND_CAPTURE=portal
// keeps to the portal (the road whose permission the desktop manages).
bool ScreencopyAllowed() {
    const char* road = std::getenv("KORVALET_WAYLAND_CAPTURE");
    return !road || std::string_view(road) != "portal";
}

// wlroots' screencopy where the compositor offers it (no file, no helper
// program), else the portal.
TWaylandScreen::TTakePicture DesktopPicture() {
    return [] {
        if (ScreencopyAllowed())
            if (std::unique_ptr<TBitmap> copied = CopyWaylandDesktop()) return copied;
        return TakePortalScreenshot(
            [](const std::string& fileName) {
                return kv::ReadImageFile(fileName, &kv::ReadImageWithQt);
            },
            PortalWait);
    };
}

} // namespace

std::unique_ptr<TWaylandScreen> OpenWaylandScreenForWindow() {
    // The outputs' union in device pixels: what the portal's picture of the
    // whole desktop spans.
    QRect desktop;
    for (const TOutputInPicture& output : OutputsInPicture())
        desktop = desktop.united(output.Device);
    const int32_t width = desktop.isEmpty() ? 0 : desktop.right() + 1;
    const int32_t height = desktop.isEmpty() ? 0 : desktop.bottom() + 1;
    return std::make_unique<TWaylandScreen>(DesktopPicture(), width, height);
}

std::unique_ptr<IScreen> OpenWaylandScreenNow() {
    if (!QCoreApplication::instance()) {
        // Kept for the process's life, reachable through the static.
        static int argc = 1;
        static char name[] = "korvalet";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* const application = new QCoreApplication(argc, argv);
        (void)application;
    }
    // The compositor's copy is lent to the writer as it lies, with no
    // bitmap between.
    return TWaylandScreen::TakeNow(DesktopPicture(), [] {
        return ScreencopyAllowed() ? CopyWaylandDesktopFrames() : nullptr;
    });
}

} // namespace plat

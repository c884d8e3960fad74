#include "platform/qt/QtWindowHost.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Screen.h"
#include "platform/qt/OverlayWindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QWidget>

namespace plat {

namespace {
// Hands requests to the X server now: the commands sleep right after hiding
// the main window, without running the event loop that would send them.
void FlushWindowSystem() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
} // namespace

TQtWindowHost::TQtWindowHost(IScreen* screen) : screen_(screen) {}

TQtWindowHost::~TQtWindowHost() {
    CloseOverlay();
}

void TQtWindowHost::ShowMainWindow() {
    if (!main_) return;
    main_->showNormal();
    main_->raise();
    main_->activateWindow();
    FlushWindowSystem();
}

void TQtWindowHost::HideMainWindow() {
    if (!main_) return;
    main_->hide(); // an unmapped window has no taskbar entry either
    FlushWindowSystem();
}

bool TQtWindowHost::MainWindowVisible() const {
    return main_ && main_->isVisible();
}

void TQtWindowHost::CloseMainWindow() {
    if (main_) main_->close();
    QCoreApplication::quit();
}

void TQtWindowHost::ShowOverlayModal(IOverlayHandler& handler) {
    if (overlay_) throw EInvalidOperation("The area selection is already shown");
    const int32_t width = screen_ ? screen_->Description().Width : 0;
    const int32_t height = screen_ ? screen_->Description().Height : 0;
    TOverlayWindow window(handler, width, height);
    QEventLoop loop;
    overlay_ = &window;
    overlayLoop_ = &loop;
    closeRequested_ = false;
    struct TRestore {
        TQtWindowHost& host;
        ~TRestore() {
            if (host.screen_) host.screen_->SetSurface(nullptr);
            if (host.overlay_) host.overlay_->Hide();
            host.overlay_ = nullptr;
            host.overlayLoop_ = nullptr;
            FlushWindowSystem();
        }
    } restore{*this};
    window.SetOnFailure([this] { CloseOverlay(); });
    if (screen_) screen_->SetSurface(&window);
    window.ShowOverScreen();
    // The handler may close the overlay before the loop runs (a release
    // already queued); the flag keeps that request.
    if (!closeRequested_) loop.exec();
    if (window.Failure()) std::rethrow_exception(window.Failure());
}

TCanvas& TQtWindowHost::OverlayCanvas() {
    if (!overlay_) throw EInvalidOperation("The area selection is not shown");
    return overlay_->SurfaceCanvas();
}

void TQtWindowHost::CloseOverlay() {
    closeRequested_ = true;
    if (overlayLoop_) overlayLoop_->quit();
}

} // namespace plat

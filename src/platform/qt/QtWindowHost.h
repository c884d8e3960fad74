#pragma once
// The program's windows on Qt: the main window (shown and hidden with its
// taskbar entry) and the area-selection overlay, shown modally in a nested
// event loop until the overlay's handler closes it.
#include "platform/core/WindowHost.h"

#include <memory>

class QWidget;
namespace plat {
class TCanvas;
}
class QEventLoop;

namespace plat {

class IScreen;
class TOverlayWindow;

class TQtWindowHost final : public IWindowHost {
public:
    // screen: where the screen's device context reads and draws; while the
    // overlay is up it is pointed at the overlay's surface. May be null when
    // no screen could be opened (the overlay then shows black).
    explicit TQtWindowHost(IScreen* screen);
    ~TQtWindowHost() override;
    void SetMainWindow(QWidget* window) { main_ = window; }

    void ShowMainWindow() override;
    void HideMainWindow() override;
    bool MainWindowVisible() const override;
    void CloseMainWindow() override;
    void ShowOverlayModal(IOverlayHandler& handler) override;
    void CloseOverlay() override;
    // The overlay's screen-sized surface; raises EInvalidOperation while no
    // overlay is shown.
    TCanvas& OverlayCanvas() override;

    // The overlay while it is up, else null (tests look at its surface).
    TOverlayWindow* Overlay() const { return overlay_; }

private:
    IScreen* screen_;
    QWidget* main_ = nullptr;
    TOverlayWindow* overlay_ = nullptr;
    QEventLoop* overlayLoop_ = nullptr;
    bool closeRequested_ = false;
};

} // namespace plat

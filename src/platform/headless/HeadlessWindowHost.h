#pragma once
// The program's windows without a display: records showing and hiding, and
// runs the overlay modally by replaying a scripted list of mouse and key
// events into its handler. The overlay paints into a screen-sized bitmap a test can read.
#include "platform/core/Bitmap.h"
#include "platform/core/WindowHost.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace plat::headless {

class TEventLog;

struct TMouseEvent {
    enum TKind { Down, Move, Up, KeyDown };
    TKind Kind = Move;
    TMouseButton Button = TMouseButton::Left;
    int32_t X = 0, Y = 0;
    uint16_t Key = 0; // KeyDown only: the virtual key code
};

// Short forms for scripts.
inline TMouseEvent Press(int32_t x, int32_t y, TMouseButton button = TMouseButton::Left) {
    return {TMouseEvent::Down, button, x, y};
}
inline TMouseEvent MoveTo(int32_t x, int32_t y) {
    return {TMouseEvent::Move, TMouseButton::Left, x, y};
}
inline TMouseEvent Release(int32_t x, int32_t y, TMouseButton button = TMouseButton::Left) {
    return {TMouseEvent::Up, button, x, y};
}
inline TMouseEvent PressKey(uint16_t key) {
    return {TMouseEvent::KeyDown, TMouseButton::Left, 0, 0, key};
}

class THeadlessWindowHost final : public IWindowHost {
public:
    explicit THeadlessWindowHost(TEventLog* log = nullptr) : log_(log) {}

    void ShowMainWindow() override;
    void HideMainWindow() override;
    bool MainWindowVisible() const override { return visible_; }
    void CloseMainWindow() override;
    // Shows the overlay (FormShow, then FormPaint into OverlayCanvas) and
    // replays the next script event by event until the handler closes it. A
    // script that ends with the overlay still open is recorded as a problem
    // and the call returns, so a test cannot hang.
    void ShowOverlayModal(IOverlayHandler& handler) override;
    void CloseOverlay() override;
    TCanvas& OverlayCanvas() override { return overlay_.Canvas(); }

    // One script per ShowOverlayModal call, used in order.
    void ScriptOverlay(std::vector<TMouseEvent> events);
    // Called after each replayed event with its index (to look at the screen
    // while the overlay is open).
    void SetAfterEvent(std::function<void(size_t)> hook) { afterEvent_ = std::move(hook); }

    bool Closed() const { return closed_; }
    bool OverlayOpen() const { return overlayOpen_; }
    // What the overlay window showed (a screen-sized bitmap).
    const TBitmap& OverlaySurface() const { return overlay_; }
    // Scripts never used, script events left unplayed, scripts that did not
    // close the overlay, overlays shown without a script.
    std::vector<std::string> Problems() const;

private:
    TEventLog* log_;
    bool visible_ = true;
    bool closed_ = false;
    bool overlayOpen_ = false;
    TBitmap overlay_;
    std::deque<std::vector<TMouseEvent>> scripts_;
    std::function<void(size_t)> afterEvent_;
    std::vector<std::string> problems_;
};

} // namespace plat::headless

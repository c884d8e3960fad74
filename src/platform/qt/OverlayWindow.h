#pragma once
// The area-selection overlay: the frozen screen shown over the whole desktop
// with the crosshair cursor. Its picture is a screen-sized device-dependent
// bitmap: the handler's FormPaint draws the frozen screen on its canvas, and
// the screen's device context reads and draws on it while the overlay is up.
// Borderless views show it 1:1 in device pixels whatever Qt's scale factor,
// and report mouse positions in the whole picture's device pixels: on X11 one
// view over the whole X screen (every monitor); on Wayland, where a client
// cannot place its windows, one full-screen view per output showing that
// output's part.
#include "platform/core/Bitmap.h"
#include "platform/core/ScreenSurface.h"
#include "platform/core/WindowHost.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace plat {

class TOverlayView;

class TOverlayWindow final : public IScreenSurface {
public:
    // width × height: the screen's size in device pixels.
    TOverlayWindow(IOverlayHandler& handler, int32_t width, int32_t height);
    ~TOverlayWindow() override;
    TOverlayWindow(const TOverlayWindow&) = delete;
    TOverlayWindow& operator=(const TOverlayWindow&) = delete;

    // Runs the handler's FormShow, lets its FormPaint fill the surface, and
    // shows the views over the whole screen.
    void ShowOverScreen();
    // Releases the pointer and keyboard and hides every view.
    void Hide();

    TCanvas& SurfaceCanvas() { return surface_.Canvas(); }
    const TBitmap& Surface() const { return surface_; }

    void ReadSurface(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bgrx) override;
    void WriteSurface(int32_t x, int32_t y, int32_t width, int32_t height,
                      const uint8_t* bgrx) override;
    void InvertSurfacePixel(int32_t x, int32_t y) override;

    // Called when a handler raised an exception inside Qt's event delivery
    // (which must not see it); Failure() then holds it for the caller.
    void SetOnFailure(std::function<void()> onFailure) { onFailure_ = std::move(onFailure); }
    std::exception_ptr Failure() const { return failure_; }

    // For the views: the picture as displayed, brought up to date with the
    // surface; and the user's input, in the whole picture's device pixels.
    const QImage& ShownPicture();
    void Pressed(TMouseButton button, const QPoint& device);
    void Moved(const QPoint& device);
    void Released();
    void EscapePressed();

private:
    void ShowOverXScreen();
    void ShowOnEveryOutput();
    // Marks device pixels as changed: they are converted for display at the
    // next paint, which the views showing them are asked for.
    void Changed(const QRect& device);
    template <class F> void Deliver(F&& call);
    IOverlayHandler& handler_;
    TBitmap surface_;
    QImage shown_; // the surface's colours as displayed (B, G, R, 0xFF)
    QRect stale_;  // device pixels of shown_ older than the surface
    std::vector<std::unique_ptr<TOverlayView>> views_;
    std::function<void()> onFailure_;
    std::exception_ptr failure_;
};

} // namespace plat

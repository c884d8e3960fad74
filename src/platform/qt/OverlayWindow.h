#pragma once
// The area-selection overlay: a borderless window over the whole X screen
// (every monitor) with the crosshair cursor. Its picture is a screen-sized
// device-dependent bitmap: the handler's FormPaint draws the frozen screen on
// its canvas, and the screen's device context reads and draws on it while the
// overlay is up. The window shows that bitmap 1:1 in device pixels whatever
// Qt's scale factor, and reports mouse positions in device pixels.
#include "platform/core/Bitmap.h"
#include "platform/core/WindowHost.h"
#include "platform/x11/X11Screen.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <exception>
#include <functional>

namespace plat {

class TOverlayWindow final : public QWidget, public IScreenSurface {
public:
    // width × height: the screen's size in device pixels.
    TOverlayWindow(IOverlayHandler& handler, int32_t width, int32_t height);

    // Runs the handler's FormShow, lets its FormPaint fill the surface, and
    // shows the window over the whole screen.
    void ShowOverScreen();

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPoint DevicePoint(const QPointF& logical) const;
    // Marks device pixels as changed: they are converted for display at the
    // next paint, which Qt is asked for.
    void Changed(const QRect& device);
    template <class F> void Deliver(F&& call);
    IOverlayHandler& handler_;
    TBitmap surface_;
    QImage shown_; // the surface's colours as displayed (B, G, R, 0xFF)
    QRect stale_;  // device pixels of shown_ older than the surface
    std::function<void()> onFailure_;
    std::exception_ptr failure_;
};

} // namespace plat

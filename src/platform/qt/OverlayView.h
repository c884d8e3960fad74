#pragma once
// One window of the area-selection overlay: shows the part of the overlay's
// picture from a device-pixel origin on, one picture pixel per device pixel,
// and hands the user's input to the overlay in the whole picture's device
// pixels.
#include <QPoint>
#include <QRect>
#include <QWidget>

namespace plat {

class TOverlayWindow;

class TOverlayView final : public QWidget {
public:
    // origin: the picture's device pixel shown at the view's top-left corner.
    TOverlayView(TOverlayWindow& overlay, const QPoint& origin);

    // Asks for a repaint of the picture's device pixels that the view shows.
    void Repaint(const QRect& device);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPoint DevicePoint(const QPointF& logical) const;
    TOverlayWindow& overlay_;
    QPoint origin_;
};

} // namespace plat

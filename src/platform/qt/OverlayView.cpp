#include "platform/qt/OverlayView.h"

#include "platform/qt/OverlayWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plat {

TOverlayView::TOverlayView(TOverlayWindow& overlay, const QPoint& origin)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint),
      overlay_(overlay), origin_(origin) {
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(QStringLiteral("Korvalet area selection"));
}

void TOverlayView::Repaint(const QRect& device) {
    const QRect local = device.translated(-origin_);
    if (local.right() < 0 || local.bottom() < 0) return;
    const qreal ratio = devicePixelRatioF();
    // Qt merges the requests into one repaint, and leaves out what lies
    // outside the view.
    update(
        QRectF(local.x() / ratio, local.y() / ratio, local.width() / ratio, local.height() / ratio)
            .toAlignedRect());
}

void TOverlayView::paintEvent(QPaintEvent* event) {
    const QImage& shown = overlay_.ShownPicture();
    const qreal ratio = devicePixelRatioF();
    // The picture's part under the view, in device pixels: one picture pixel
    // per device pixel, whatever the scale factor.
    const QRect part =
        QRect(origin_, QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))))
            .intersected(shown.rect());
    QPainter painter(this);
    painter.setClipRegion(event->region());
    if (part.isEmpty()) return painter.fillRect(rect(), Qt::black);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(part.size()) / ratio), shown, QRectF(part));
}

QPoint TOverlayView::DevicePoint(const QPointF& logical) const {
    const qreal ratio = devicePixelRatioF();
    return origin_ +
           QPoint(int(std::floor(logical.x() * ratio)), int(std::floor(logical.y() * ratio)));
}

void TOverlayView::mousePressEvent(QMouseEvent* event) {
    // The window-relative position keeps the fraction a scale factor gives;
    // the widget-relative one is rounded to whole logical pixels, one device
    // pixel off at a factor of 2. The view is a top-level window, so the
    // two coincide otherwise.
    TMouseButton button = TMouseButton::Left;
    if (event->button() == Qt::RightButton)
        button = TMouseButton::Right;
    else if (event->button() != Qt::LeftButton)
        button = TMouseButton::Middle;
    overlay_.Pressed(button, DevicePoint(event->scenePosition()));
}

void TOverlayView::mouseMoveEvent(QMouseEvent* event) {
    // While a button is held the view that took the press keeps the
    // pointer, past its edge onto the next output too: its positions then
    // lie outside it, and still in the picture.
    overlay_.Moved(DevicePoint(event->scenePosition()));
}

void TOverlayView::mouseReleaseEvent(QMouseEvent*) {
    overlay_.Released();
}

void TOverlayView::keyPressEvent(QKeyEvent* event) {
    // Only Escape means something to the selection.
    if (event->key() != Qt::Key_Escape) return QWidget::keyPressEvent(event);
    overlay_.EscapePressed();
}

} // namespace plat

#include "platform/qt/OverlayWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

TOverlayWindow::TOverlayWindow(IOverlayHandler& handler, int32_t width, int32_t height)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint),
      handler_(handler), shown_(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32) {
    surface_.SetSize(width, height); // device-dependent, in the screen's format
    shown_.fill(Qt::black);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(QStringLiteral("Korvalet area selection"));
}

void TOverlayWindow::ShowOverScreen() {
    handler_.FormShow();
    // The surface keeps what is drawn on it, so the picture is painted once;
    // later exposures show the surface as it stands, XOR frames included
    // (painting the picture again would wipe a frame that the next move
    // then "erases" into a stray one).
    handler_.FormPaint();
    Changed(QRect(0, 0, surface_.Width(), surface_.Height()));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (QGuiApplication::platformName() == QStringLiteral("wayland")) {
        // A Wayland client cannot place its windows: the compositor shows
        // the overlay full screen on the output, whose origin is the
        // picture's.
        if (screen) setScreen(screen);
        showFullScreen();
    } else {
        // The whole X screen: every monitor, in Qt's logical pixels.
        setGeometry(screen ? screen->virtualGeometry()
                           : QRect(0, 0, surface_.Width(), surface_.Height()));
        show();
    }
    raise();
    activateWindow();
    grabMouse(Qt::CrossCursor);
    // The window manager does not manage the overlay, so it may never give
    // it the focus: Escape must reach it all the same.
    grabKeyboard();
}

void TOverlayWindow::ReadSurface(int32_t x, int32_t y, int32_t width, int32_t height,
                                 uint8_t* bgrx) {
    std::memset(bgrx, 0, size_t(width) * size_t(height) * 4);
    const int32_t x0 = std::max(x, 0), x1 = std::min<int32_t>(x + width, surface_.Width());
    const int32_t y0 = std::max(y, 0), y1 = std::min<int32_t>(y + height, surface_.Height());
    for (int32_t row = y0; row < y1 && x0 < x1; ++row)
        surface_.ReadBGRX(x0, row, x1 - x0, 1,
                          bgrx + (size_t(row - y) * size_t(width) + size_t(x0 - x)) * 4);
}

void TOverlayWindow::WriteSurface(int32_t x, int32_t y, int32_t width, int32_t height,
                                  const uint8_t* bgrx) {
    const int32_t x0 = std::max(x, 0), x1 = std::min<int32_t>(x + width, surface_.Width());
    const int32_t y0 = std::max(y, 0), y1 = std::min<int32_t>(y + height, surface_.Height());
    if (x0 >= x1 || y0 >= y1) return;
    for (int32_t row = y0; row < y1; ++row)
        surface_.WriteBGRX(x0, row, x1 - x0, 1,
                           bgrx + (size_t(row - y) * size_t(width) + size_t(x0 - x)) * 4);
    Changed(QRect(x0, y0, x1 - x0, y1 - y0));
}

void TOverlayWindow::InvertSurfacePixel(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= surface_.Width() || y >= surface_.Height()) return;
    // The bitmap's own context inverts stored index bits on a colormapped
    // screen, so the second inversion restores the pixel exactly.
    surface_.Canvas().Handle()->InvertPixel(x, y);
    Changed(QRect(x, y, 1, 1));
}

void TOverlayWindow::Changed(const QRect& device) {
    stale_ = stale_.united(device);
    const qreal ratio = devicePixelRatioF();
    // Qt merges the requests into one repaint.
    update(QRectF(device.x() / ratio, device.y() / ratio, device.width() / ratio,
                  device.height() / ratio)
               .toAlignedRect());
}

void TOverlayWindow::paintEvent(QPaintEvent* event) {
    const QRect stale = stale_.intersected(QRect(0, 0, surface_.Width(), surface_.Height()));
    for (int32_t row = stale.top(); row <= stale.bottom() && !stale.isEmpty(); ++row) {
        uint8_t* line = shown_.scanLine(row) + size_t(stale.left()) * 4;
        surface_.ReadBGRX(stale.left(), row, stale.width(), 1, line);
        for (int32_t col = 0; col < stale.width(); ++col)
            line[size_t(col) * 4 + 3] = 0xFF;
    }
    stale_ = QRect();
    QPainter painter(this);
    painter.setClipRegion(event->region());
    // One surface pixel per device pixel, whatever the scale factor.
    shown_.setDevicePixelRatio(devicePixelRatioF());
    painter.drawImage(QPointF(0, 0), shown_);
}

QPoint TOverlayWindow::DevicePoint(const QPointF& logical) const {
    const qreal ratio = devicePixelRatioF();
    return QPoint(int(std::floor(logical.x() * ratio)), int(std::floor(logical.y() * ratio)));
}

template <class F> void TOverlayWindow::Deliver(F&& call) {
    if (failure_) return;
    try {
        call();
    } catch (...) {
        failure_ = std::current_exception();
        if (onFailure_) onFailure_();
    }
}

void TOverlayWindow::mousePressEvent(QMouseEvent* event) {
    // The window-relative position keeps the fraction a scale factor gives;
    // the widget-relative one is rounded to whole logical pixels, one device
    // pixel off at a factor of 2. The overlay is a top-level window, so the
    // two coincide otherwise.
    const QPoint p = DevicePoint(event->scenePosition());
    TMouseButton button = TMouseButton::Left;
    if (event->button() == Qt::RightButton)
        button = TMouseButton::Right;
    else if (event->button() != Qt::LeftButton)
        button = TMouseButton::Middle;
    Deliver([&] { handler_.FormMouseDown(button, p.x(), p.y()); });
}

void TOverlayWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = DevicePoint(event->scenePosition());
    Deliver([&] { handler_.FormMouseMove(p.x(), p.y()); });
}

void TOverlayWindow::mouseReleaseEvent(QMouseEvent*) {
    Deliver([&] { handler_.FormMouseUp(); });
}

void TOverlayWindow::keyPressEvent(QKeyEvent* event) {
    // Only Escape means something to the selection.
    if (event->key() != Qt::Key_Escape) return QWidget::keyPressEvent(event);
    Deliver([&] { handler_.FormKeyDown(VK_ESCAPE); });
}

} // namespace plat

#include "platform/qt/OverlayWindow.h"

#include "platform/qt/OutputsInPicture.h"
#include "platform/qt/OverlayView.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstring>

namespace plat {

TOverlayWindow::TOverlayWindow(IOverlayHandler& handler, int32_t width, int32_t height)
    : handler_(handler), shown_(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32) {
    surface_.SetSize(width, height); // device-dependent, in the screen's format
    shown_.fill(Qt::black);
}

TOverlayWindow::~TOverlayWindow() = default;

void TOverlayWindow::ShowOverScreen() {
    handler_.FormShow();
    // The surface keeps what is drawn on it, so the picture is painted once;
    // later exposures show the surface as it stands, XOR frames included
    // (painting the picture again would wipe a frame that the next move
    // then "erases" into a stray one).
    handler_.FormPaint();
    Changed(QRect(0, 0, surface_.Width(), surface_.Height()));
    if (QGuiApplication::platformName() == QStringLiteral("wayland"))
        ShowOnEveryOutput();
    else
        ShowOverXScreen();
}

void TOverlayWindow::ShowOverXScreen() {
    auto view = std::make_unique<TOverlayView>(*this, QPoint(0, 0));
    // The whole X screen: every monitor, in Qt's logical pixels.
    const QScreen* screen = QGuiApplication::primaryScreen();
    view->setGeometry(screen ? screen->virtualGeometry()
                             : QRect(0, 0, surface_.Width(), surface_.Height()));
    view->show();
    view->raise();
    view->activateWindow();
    view->grabMouse(Qt::CrossCursor);
    // The window manager does not manage the overlay, so it may never give
    // it the focus: Escape must reach it all the same.
    view->grabKeyboard();
    views_.push_back(std::move(view));
}

void TOverlayWindow::ShowOnEveryOutput() {
    // A Wayland client cannot place its windows: each view asks to be full
    // screen on its output, which Qt names in that request from the
    // window's screen. A widget's screen alone is not enough: when Qt makes
    // the window it gives it the widget's geometry and moves it to the
    // screen that geometry lies on, the first output for the default one.
    // So the view takes its output's geometry too.
    // No grabs here: the compositor already keeps the pointer with the
    // view that took a press until its release (a drag may cross onto the
    // next output), while Qt's own grab would send the other views'
    // positions to the grabbing one as unknown.
    std::vector<TOutputInPicture> outputs = OutputsInPicture();
    if (outputs.empty()) outputs.push_back({QGuiApplication::primaryScreen(), QRect()});
    for (const TOutputInPicture& output : outputs) {
        auto view = std::make_unique<TOverlayView>(*this, output.Device.topLeft());
        if (output.Screen) {
            view->setGeometry(output.Screen->geometry());
            view->setScreen(output.Screen);
        }
        view->showFullScreen();
        views_.push_back(std::move(view));
    }
    views_.front()->raise();
    views_.front()->activateWindow();
}

void TOverlayWindow::Hide() {
    for (const std::unique_ptr<TOverlayView>& view : views_) {
        view->releaseMouse();
        view->releaseKeyboard();
        view->hide();
    }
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
    for (const std::unique_ptr<TOverlayView>& view : views_)
        view->Repaint(device);
}

const QImage& TOverlayWindow::ShownPicture() {
    const QRect stale = stale_.intersected(QRect(0, 0, surface_.Width(), surface_.Height()));
    for (int32_t row = stale.top(); row <= stale.bottom() && !stale.isEmpty(); ++row) {
        uint8_t* line = shown_.scanLine(row) + size_t(stale.left()) * 4;
        surface_.ReadBGRX(stale.left(), row, stale.width(), 1, line);
        for (int32_t col = 0; col < stale.width(); ++col)
            line[size_t(col) * 4 + 3] = 0xFF;
    }
    stale_ = QRect();
    return shown_;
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

void TOverlayWindow::Pressed(TMouseButton button, const QPoint& device) {
    Deliver([&] { handler_.FormMouseDown(button, device.x(), device.y()); });
}

void TOverlayWindow::Moved(const QPoint& device) {
    Deliver([&] { handler_.FormMouseMove(device.x(), device.y()); });
}

void TOverlayWindow::Released() {
    Deliver([&] { handler_.FormMouseUp(); });
}

void TOverlayWindow::EscapePressed() {
    Deliver([&] { handler_.FormKeyDown(VK_ESCAPE); });
}

} // namespace plat

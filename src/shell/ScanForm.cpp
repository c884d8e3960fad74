#include "shell/ScanForm.h"

#include "platform/core/Backends.h"
#include "shell/MainForm.h"

namespace kv {

plat::TRect TForm2::Selection() const {
    return plat::Rect(TForm1::Min(StartX, EndX), TForm1::Min(StartY, EndY),
                      TForm1::Max(StartX, EndX), TForm1::Max(StartY, EndY));
}

void TForm2::ShowModal() {
    Cancelled = false;
    plat::WindowHostBackend().ShowOverlayModal(*this);
}

void TForm2::FormShow() {
    // The host shows the borderless window maximised over the whole screen.
}

void TForm2::FormPaint() {
    if (screenImage_) plat::WindowHostBackend().OverlayCanvas().Draw(0, 0, *screenImage_);
}

void TForm2::DrawFrame() const {
    plat::HDC dc = plat::GetDC(nullptr);
    plat::DrawFocusRect(dc, Selection());
    plat::ReleaseDC(nullptr, dc);
}

void TForm2::FormMouseDown(plat::TMouseButton button, int32_t x, int32_t y) {
    // The right button is the way out a user tries besides Escape.
    if (button == plat::TMouseButton::Right) return Cancel();
    if (button != plat::TMouseButton::Left) return;
    Dragging = true;
    StartX = EndX = x;
    StartY = EndY = y;
}

void TForm2::FormMouseMove(int32_t x, int32_t y) {
    if (!Dragging) return;
    DrawFrame(); // erases the previous frame (nothing on the first move)
    EndX = x;
    EndY = y;
    DrawFrame();
}

void TForm2::FormMouseUp() {
    if (Dragging) {
        DrawFrame();
        Dragging = false;
    }
    plat::WindowHostBackend().CloseOverlay();
}

void TForm2::FormKeyDown(uint16_t key) {
    if (key == plat::VK_ESCAPE) Cancel();
}

void TForm2::Cancel() {
    if (Dragging) {
        DrawFrame();
        Dragging = false;
    }
    Cancelled = true;
    plat::WindowHostBackend().CloseOverlay();
}

} // namespace kv

#include "shell/ScreenGrabber.h"

#include "platform/core/Palette.h"
#include "platform/core/Screen.h"
#include "shell/ScanForm.h"

#include <cstdlib>

namespace kv {

namespace {
// The screen's device context, released on every way out.
class TScreenDC {
public:
    TScreenDC() : dc_(plat::GetDC(nullptr)) {}
    ~TScreenDC() { plat::ReleaseDC(nullptr, dc_); }
    TScreenDC(const TScreenDC&) = delete;
    TScreenDC& operator=(const TScreenDC&) = delete;
    plat::HDC Handle() const { return dc_; }

private:
    plat::HDC dc_;
};

struct TPaletteDelete {
    void operator()(plat::TPaletteObject* palette) const { plat::DeleteObject(palette); }
};
} // namespace

void BlitRect(plat::HDC src, plat::HDC dst, int32_t dstX, const plat::TRect& r, int32_t dstY) {
    plat::BitBlt(dst, dstX, dstY, r.Right - r.Left, r.Bottom - r.Top, src, r.Left, r.Top,
                 plat::SRCCOPY);
}

void FreezeScreen(plat::TBitmap& screenImage) {
    const TScreenDC desktop;
    const plat::TScreenDescription& screen = plat::Screen();
    BlitRect(desktop.Handle(), screenImage.Canvas().Handle(), 0,
             plat::Rect(0, 0, screen.Width, screen.Height), 0);
}

void CropSelection(plat::TBitmap& screenImage, plat::TBitmap& result, const TForm2& overlay) {
    result.SetWidth(std::abs(overlay.StartX - overlay.EndX));
    result.SetHeight(std::abs(overlay.StartY - overlay.EndY));
    BlitRect(screenImage.Canvas().Handle(), result.Canvas().Handle(), 0, overlay.Selection(), 0);
}

std::unique_ptr<plat::TBitmap> CaptureScreen(const plat::TRect& rect) {
    auto bitmap = std::make_unique<plat::TBitmap>();
    bitmap->SetSize(rect.Width(), rect.Height());
    const TScreenDC screen;
    plat::BitBlt(bitmap->Canvas().Handle(), 0, 0, rect.Width(), rect.Height(), screen.Handle(),
                 rect.Left, rect.Top, plat::SRCCOPY);
    // The system palette, attached after the pixels: all black (zero) where
    // the display has none.
    plat::TPaletteEntry entries[256] = {};
    plat::GetSystemPaletteEntries(screen.Handle(), 0, 256, entries);
    const std::unique_ptr<plat::TPaletteObject, TPaletteDelete> palette(
        plat::CreatePalette(entries, 256));
    bitmap->SetPalette(palette.get());
    // The bitmap is handed over as it is: a copy into a second bitmap would
    // hold the same size, format, palette and pixels.
    return bitmap;
}

std::unique_ptr<plat::TBitmap> CaptureFullScreen() {
    const plat::TScreenDescription& screen = plat::Screen();
    return CaptureScreen(plat::Rect(0, 0, screen.Width, screen.Height));
}

std::unique_ptr<plat::TBitmap> CaptureScreenArea(const plat::TRect& rect) {
    auto result = std::make_unique<plat::TBitmap>();
    result->SetSize(rect.Width(), rect.Height());
    const TScreenDC screen;
    BlitRect(screen.Handle(), result->Canvas().Handle(), 0, rect, 0);
    return result;
}

void DetachFromScreen(plat::TBitmap& capture) {
    if (capture.PixelFormat() != plat::pfDevice || capture.Monochrome() ||
        capture.BitsPerPixel() > 8)
        return;
    // The device-independent form of the bitmap's own depth; an 8-bit one
    // takes its palette, or the colormap, as its colour table.
    capture.SetHandleType(plat::bmDIB);
}

} // namespace kv

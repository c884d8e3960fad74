#include "shell/ScreenGrabber.h"

#include "platform/core/Palette.h"
#include "platform/core/Screen.h"
#include "shell/ScanForm.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kv {

namespace {
struct TPaletteDelete {
    void operator()(plat::TPaletteObject* palette) const { plat::DeleteObject(palette); }
};

bool Inside(const plat::TRect& rect, const plat::TScreenDescription& d) {
    return rect.Left >= 0 && rect.Top >= 0 && rect.Right <= d.Width && rect.Bottom <= d.Height;
}

// Copies rect of the screen onto into's top-left corner. A rectangle on the
// screen filling a whole device bitmap is the screen's own Grab, which may
// read straight into the rows; otherwise the part on both the screen and the
// bitmap is copied and the rest of the bitmap keeps what it holds.
void CopyFromScreen(plat::IScreen& screen, const plat::TRect& rect, plat::TBitmap& into) {
    const plat::TScreenDescription& d = screen.Description();
    const int32_t w = rect.Width(), h = rect.Height();
    if (w <= 0 || h <= 0) return;
    if (into.PixelFormat() == plat::pfDevice && !into.Monochrome() && into.Width() == w &&
        into.Height() == h && Inside(rect, d)) {
        screen.Grab(rect, into);
        return;
    }
    const int32_t left = std::max(rect.Left, 0), top = std::max(rect.Top, 0);
    const int32_t right = std::min({rect.Right, d.Width, rect.Left + into.Width()});
    const int32_t bottom = std::min({rect.Bottom, d.Height, rect.Top + into.Height()});
    if (right <= left || bottom <= top) return;
    std::vector<uint8_t> bgrx(size_t(right - left) * size_t(bottom - top) * 4);
    screen.Read(left, top, right - left, bottom - top, bgrx.data());
    into.WriteBGRX(left - rect.Left, top - rect.Top, right - left, bottom - top, bgrx.data());
}

// The system palette as up to 256 entries: the colormap on a screen of 8 bits
// or fewer (our halftone palette where such a screen is described without
// one); nothing on true colour, where entries stay as they are.
void SystemPaletteOf(const plat::IScreen& screen, plat::TPaletteEntry (&entries)[256]) {
    const plat::TScreenDescription& d = screen.Description();
    if (d.BitsPerPixel > 8) return;
    std::vector<plat::TPaletteEntry> colormap = screen.SystemPalette();
    if (colormap.empty()) colormap = d.Colormap.empty() ? plat::HalftoneColors() : d.Colormap;
    std::copy_n(colormap.begin(), std::min<size_t>(colormap.size(), 256), entries);
}
} // namespace

void BlitRect(plat::HDC src, plat::HDC dst, int32_t dstX, const plat::TRect& r, int32_t dstY) {
    plat::BitBlt(dst, dstX, dstY, r.Right - r.Left, r.Bottom - r.Top, src, r.Left, r.Top,
                 plat::SRCCOPY);
}

void FreezeScreen(plat::IScreen& screen, plat::TBitmap& screenImage) {
    const plat::TScreenDescription& d = screen.Description();
    CopyFromScreen(screen, plat::Rect(0, 0, d.Width, d.Height), screenImage);
}

void CropSelection(plat::TBitmap& screenImage, plat::TBitmap& result, const TForm2& overlay) {
    result.SetWidth(std::abs(overlay.StartX - overlay.EndX));
    result.SetHeight(std::abs(overlay.StartY - overlay.EndY));
    BlitRect(screenImage.Canvas().Handle(), result.Canvas().Handle(), 0, overlay.Selection(), 0);
}

std::unique_ptr<plat::TBitmap> CaptureScreen(plat::IScreen& screen, const plat::TRect& rect) {
    std::unique_ptr<plat::TBitmap> bitmap = CaptureScreenArea(screen, rect);
    // The system palette, attached after the pixels: all black (zero) where
    // the display has none.
    plat::TPaletteEntry entries[256] = {};
    SystemPaletteOf(screen, entries);
    const std::unique_ptr<plat::TPaletteObject, TPaletteDelete> palette(
        plat::CreatePalette(entries, 256));
    bitmap->SetPalette(palette.get());
    // The bitmap is handed over as it is: a copy into a second bitmap would
    // hold the same size, format, palette and pixels.
    return bitmap;
}

std::unique_ptr<plat::TBitmap> CaptureFullScreen(plat::IScreen& screen) {
    const plat::TScreenDescription& d = screen.Description();
    return CaptureScreen(screen, plat::Rect(0, 0, d.Width, d.Height));
}

std::unique_ptr<plat::TBitmap> CaptureScreenArea(plat::IScreen& screen, const plat::TRect& rect) {
    auto result = std::make_unique<plat::TBitmap>();
    result->SetSize(rect.Width(), rect.Height());
    CopyFromScreen(screen, rect, *result);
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

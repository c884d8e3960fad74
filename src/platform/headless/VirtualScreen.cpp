/*
 * Stores the screen in a TBitmap whose format follows the described depth, rebuilt black by
 * SetDescription. Read and Write clip the rectangle to the screen and move BGRX rows through the
 * bitmap's conversions. Grab copies stored rows directly when the formats match. The desktop
 * queries answer from values a test set, or else defer to IScreen.
 */
#include "platform/headless/VirtualScreen.h"

#include "platform/core/Backends.h"
#include "platform/core/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace plat::headless {

namespace {
// SetDescription runs this and its other checks before touching pixels_, so a rejected description
// leaves the screen as it was.
TPixelFormat StorageFormat(int bits) {
    switch (bits) {
    case 32:
        return pf32bit;
    case 16:
        return pf16bit;
    case 8:
        return pf8bit;
    default:
        throw EInvalidOperation("A virtual screen has 8, 16 or 32 bits per pixel");
    }
}

// The part of a rectangle that lies on a width × height surface.
TRect Clip(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width, int32_t height) {
    // Gives Left, Top, Right, Bottom, and the far edges are summed in 64 bits so x + w cannot
    // overflow. Example: x = -2 and w = 5 on width 10 give Left 0, Right 3, width 3; x = 12 gives
    // Left 12, Right 10, a negative width.
    return {std::max(x, 0), std::max(y, 0), int32_t(std::min<int64_t>(int64_t(x) + w, width)),
            int32_t(std::min<int64_t>(int64_t(y) + h, height))};
}
} // namespace

TVirtualScreen::TVirtualScreen(TScreenDescription description) {
    SetDescription(std::move(description));
}

void TVirtualScreen::SetDescription(TScreenDescription description) {
    const TPixelFormat format = StorageFormat(description.BitsPerPixel);
    if (description.Colormap.size() > MaxPaletteEntries)
        throw EInvalidOperation("A colormap has at most 256 entries");
    if (description.Width <= 0 || description.Height <= 0)
        throw EInvalidOperation("A virtual screen needs a width and a height");
    // Built in a local bitmap and assigned at the end, so pixels_ takes the new format, palette
    // and size together.
    TBitmap pixels;
    pixels.SetPixelFormat(format);
    if (format == pf8bit) {
        // Without a colormap an 8-bit screen's indices mean our halftone
        // colours, as for every device bitmap of such a screen.
        const std::vector<TPaletteEntry>& colours =
            description.Colormap.empty() ? HalftoneColors() : description.Colormap;
        HPALETTE palette = CreatePalette(colours.data(), int(colours.size()));
        pixels.SetPalette(palette);
        DeleteObject(palette);
    }
    pixels.SetSize(description.Width, description.Height);
    pixels_.SetSize(0, 0);
    pixels_.Assign(pixels);
    description_ = std::move(description);
}

void TVirtualScreen::Read(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bgrx) {
    if (width <= 0 || height <= 0) return;
    const TRect on = Clip(x, y, width, height, description_.Width, description_.Height);
    // If any part lies off the screen, the whole buffer is zeroed first, so off-screen pixels read
    // as 0.
    if (on.Width() != width || on.Height() != height)
        std::memset(bgrx, 0, size_t(width) * size_t(height) * 4);
    if (on.Width() <= 0 || on.Height() <= 0) return;
    // Rows land at their offset from (x, y): with x = -2 and width 5, screen column 0 of the first
    // row goes to byte (0 × 5 + 2) × 4 = 8.
    for (int32_t row = on.Top; row < on.Bottom; ++row)
        pixels_.ReadBGRX(on.Left, row, on.Width(), 1,
                         bgrx + (size_t(row - y) * width + size_t(on.Left - x)) * 4);
}

void TVirtualScreen::Write(int32_t x, int32_t y, int32_t width, int32_t height,
                           const uint8_t* bgrx) {
    if (width <= 0 || height <= 0) return;
    const TRect on = Clip(x, y, width, height, description_.Width, description_.Height);
    // Off-screen parts of the source are dropped.
    if (on.Width() <= 0 || on.Height() <= 0) return;
    for (int32_t row = on.Top; row < on.Bottom; ++row)
        pixels_.WriteBGRX(on.Left, row, on.Width(), 1,
                          bgrx + (size_t(row - y) * width + size_t(on.Left - x)) * 4);
}

void TVirtualScreen::InvertPixel(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= description_.Width || y >= description_.Height) return;
    // The bitmap's own context inverts the stored bits: index bits on an 8-bit
    // screen, where a round trip through colours would not be exact.
    pixels_.Canvas().Handle()->InvertPixel(x, y);
}

void TVirtualScreen::Grab(const TRect& rect, TBitmap& into) {
    const bool installed = &ScreenBackend() == this;
    const TRect on = Clip(rect.Left, rect.Top, rect.Width(), rect.Height(), description_.Width,
                          description_.Height);
    // Only the installed backend takes the direct path, and only for a non-empty rectangle that
    // lies wholly on the screen; any other case uses the IScreen default.
    if (!installed || on != rect || rect.Width() <= 0 || rect.Height() <= 0) {
        IScreen::Grab(rect, into);
        return;
    }
    into.SetSize(0, 0);
    into.SetPixelFormat(pfDevice);
    into.SetSize(rect.Width(), rect.Height());
    if (into.BitsPerPixel() != description_.BitsPerPixel) {
        IScreen::Grab(rect, into);
        return;
    }
    // The device format is the storage format: the rows are copied as they are.
    const size_t bytes = size_t(description_.BitsPerPixel / 8);
    for (int32_t row = 0; row < rect.Height(); ++row)
        std::memcpy(into.ScanLine(row),
                    pixels_.ScanLine(rect.Top + row) + size_t(rect.Left) * bytes,
                    size_t(rect.Width()) * bytes);
}

void TVirtualScreen::Show(const TBitmap& picture, int32_t x, int32_t y) {
    if (picture.Empty()) return;
    std::vector<uint8_t> bgrx(size_t(picture.Width()) * size_t(picture.Height()) * 4);
    picture.ReadBGRX(0, 0, picture.Width(), picture.Height(), bgrx.data());
    Write(x, y, picture.Width(), picture.Height(), bgrx.data());
}

std::vector<TMonitor> TVirtualScreen::Monitors() {
    return monitors_ ? *monitors_ : IScreen::Monitors();
}

TRect TVirtualScreen::ActiveWindow(bool withFrame) {
    if (!activeWindow_) return IScreen::ActiveWindow(withFrame);
    return withFrame ? activeWindow_->first : activeWindow_->second;
}

TPointerPicture TVirtualScreen::Pointer() {
    return pointer_ ? *pointer_ : IScreen::Pointer();
}

} // namespace plat::headless

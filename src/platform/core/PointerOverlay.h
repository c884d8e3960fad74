#pragma once
// The mouse pointer drawn into a capture: the pointer's picture laid over the
// screen's pixels where it lies ("over" with premultiplied alpha), and only
// there. The pointer never reaches the user's desktop: it is drawn into the
// rows a capture reads.
#include "platform/core/RowSource.h"
#include "platform/core/Screen.h"

#include <cstddef>
#include <cstdint>

namespace plat {

// Lays the pointer over 32-bit B, G, R, x rows that hold the screen rectangle
// `area` (top row first, each stride bytes after the one above). Pixels the
// picture does not cover keep their bytes; the x bytes are left as they are.
void DrawPointer(const TPointerPicture& pointer, const TRect& area, uint8_t* bgrx, size_t stride);

// A screen that shows another with the pointer drawn in: reads, grabs and lent
// rows of the wrapped screen get the pointer where it lies; drawing goes to
// the wrapped screen unchanged. The pointer is the one given, fetched once
// when the capture starts.
class TScreenWithPointer final : public IScreen {
public:
    // The screen must outlive this object.
    TScreenWithPointer(IScreen& screen, TPointerPicture pointer);

    const TScreenDescription& Description() const override { return screen_.Description(); }
    void Read(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bgrx) override;
    void Write(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bgrx) override {
        screen_.Write(x, y, width, height, bgrx);
    }
    void InvertPixel(int32_t x, int32_t y) override { screen_.InvertPixel(x, y); }
    // The wrapped screen's grab, then the pointer over it (on a 16- or 8-bit
    // screen its colours then take the screen's format, as the display
    // itself would show them).
    void Grab(const TRect& rect, TBitmap& into) override;
    // The wrapped screen's rows; a row the pointer reaches is copied and the
    // pointer drawn into the copy.
    std::unique_ptr<IRowSource> LendRows(const TRect& rect) override;
    std::vector<TPaletteEntry> SystemPalette() const override { return screen_.SystemPalette(); }
    std::vector<TMonitor> Monitors() override { return screen_.Monitors(); }
    TRect ActiveWindow(bool withFrame) override { return screen_.ActiveWindow(withFrame); }
    TPointerPicture Pointer() override { return pointer_; }

private:
    // The part of rect that the pointer's picture covers (empty: none).
    TRect Covered(const TRect& rect) const;

    IScreen& screen_;
    TPointerPicture pointer_;
};

} // namespace plat

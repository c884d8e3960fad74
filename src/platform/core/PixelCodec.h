#pragma once
// Internal to platform/core: reading and writing the pixels of one stored row
// as 32-bit B, G, R, x, whatever the layout. Every format conversion, block
// copy and file reader goes through these two functions, so each layout is
// decoded and encoded in one place.
#include "platform/core/LargePages.h"
#include "platform/core/Palette.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plat::detail {

struct TPixelLayout {
    int bits = 32;       // 1, 4, 8, 16, 24 or 32
    bool rgb565 = false; // 16 bits: 5-6-5 when set, else 5-5-5
    // Indexed layouts: the colours the indices stand for. Indices past its end
    // decode as black; encoding uses only the first 2^bits entries.
    const std::vector<TPaletteEntry>* table = nullptr;
};

// Nearest entry of a colour table (smallest squared distance, first of equals),
// with a small cache because pictures repeat their colours.
class TNearestColor {
public:
    TNearestColor(const std::vector<TPaletteEntry>& table, int limit);
    uint8_t Index(uint8_t r, uint8_t g, uint8_t b);

private:
    std::vector<TPaletteEntry> entries_;
    std::unique_ptr<uint64_t[]> cache_; // direct-mapped: valid << 32 | index << 24 | colour
    int lookups_ = 0;
};

uint32_t GetIndex(const uint8_t* row, int bits, int32_t x);
void SetIndex(uint8_t* row, int bits, int32_t x, uint32_t index);

// count pixels from column x of row into bgrx (4 bytes each). 32-bit layouts
// carry their fourth byte; the others give 0 there.
void DecodeRow(const TPixelLayout& layout, const uint8_t* row, int32_t x, int32_t count,
               uint8_t* bgrx);
// The inverse; indexed layouts need a matcher over the layout's table.
void EncodeRow(const TPixelLayout& layout, TNearestColor* matcher, const uint8_t* bgrx, int32_t x,
               int32_t count, uint8_t* row);

// Bits per pixel of device-dependent bitmaps on the current screen: 8, 16 or 32.
int ScreenDeviceBits();
// The colours of an indexed layout without a palette of its own: black and
// white for 1 bit, the 16 VGA colours for 4 bits, our halftone palette for 8.
const std::vector<TPaletteEntry>& DefaultColorTable(int bits);

// Zeroed storage for height rows of stride bytes. Raises EInvalidGraphic
// "Invalid bitmap size" when the product leaves 32 bits, EOutOfMemory when the
// memory is not there.
TPixelBytes AllocatePixels(int32_t stride, int32_t height);

// 5- and 6-bit channels widened by repeating their top bits, so that full
// intensity stays 255 and narrowing again (truncation) gives back the value.
inline uint8_t Widen5(uint32_t v) {
    return uint8_t((v << 3) | (v >> 2));
}
inline uint8_t Widen6(uint32_t v) {
    return uint8_t((v << 2) | (v >> 4));
}

} // namespace plat::detail

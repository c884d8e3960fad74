#include "writers/BgrRows.h"

#include <bit>
#include <cstring>

namespace kv {

namespace {

// True when the stored pixels are already 32-bit B, G, R, x.
bool HoldsBgrx(const plat::TBitmap& bitmap) {
    if (bitmap.PixelFormat() == plat::pf32bit) return true;
    return bitmap.PixelFormat() == plat::pfDevice && !bitmap.Monochrome() &&
           bitmap.BitsPerPixel() == 32;
}

} // namespace

TBgrRows::TBgrRows(const plat::TBitmap& bitmap) {
    if (bitmap.PixelFormat() == plat::pf24bit) {
        source_ = &bitmap;
        pixelBytes_ = 3;
    } else if (HoldsBgrx(bitmap)) {
        source_ = &bitmap;
        pixelBytes_ = 4;
    } else {
        converted_ = std::make_unique<plat::TBitmap>();
        converted_->Assign(bitmap);
        converted_->SetPixelFormat(plat::pf24bit);
        source_ = converted_.get();
        pixelBytes_ = 3;
    }
}

TBgrRows::~TBgrRows() = default;

namespace {

static_assert(std::endian::native == std::endian::little,
              "BgrToRgb reads pixels as little-endian words");

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

} // namespace

void BgrToRgb(const uint8_t* in, int pixelBytes, int32_t count, uint8_t* out) {
    int32_t x = 0;
    if (pixelBytes == 4) {
        // A full-screen capture is 2 million 32-bit pixels: four at a time as
        // words, which a byte loop would not match. Read little-endian, a
        // pixel is B | G << 8 | R << 16; swapping its bytes and shifting gives
        // R | G << 8 | B << 16, and four such 24-bit values fill three words.
        for (; x + 4 <= count; x += 4, in += 16, out += 12) {
            const uint32_t a = __builtin_bswap32(Load32(in)) >> 8;
            const uint32_t b = __builtin_bswap32(Load32(in + 4)) >> 8;
            const uint32_t c = __builtin_bswap32(Load32(in + 8)) >> 8;
            const uint32_t d = __builtin_bswap32(Load32(in + 12)) >> 8;
            Store32(out, a | b << 24);
            Store32(out + 4, b >> 8 | c << 16);
            Store32(out + 8, c >> 16 | d << 8);
        }
    }
    for (; x < count; ++x, in += pixelBytes, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

} // namespace kv

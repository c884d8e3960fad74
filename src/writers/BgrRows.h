#pragma once
// The rows of a bitmap as 8-bit blue, green, red pixels, which the PDF writer
// and the progressive JPEG encoder both start from.
//
// The writers are defined on a 24-bit copy of the bitmap. Where the bitmap's
// own rows already hold blue, green, red in their first three bytes (pf24bit,
// pf32bit, and device bitmaps of a 32-bit screen) those rows are read in place:
// the platform's conversion would only copy the same bytes, and a full-screen
// capture would cost an 8 MB copy for nothing. Every other format goes through
// the platform's conversion of a private copy.
#include "platform/core/Bitmap.h"

#include <cstdint>
#include <memory>

namespace kv {

class TBgrRows {
public:
    // Raises what the platform's copy or conversion raises.
    explicit TBgrRows(const plat::TBitmap& bitmap);
    ~TBgrRows();
    TBgrRows(const TBgrRows&) = delete;
    TBgrRows& operator=(const TBgrRows&) = delete;

    int32_t Width() const { return source_->Width(); }
    int32_t Height() const { return source_->Height(); }
    // Row r counted from the top: Width() pixels, PixelBytes() apart, each
    // starting with blue, green, red.
    const uint8_t* Row(int32_t r) const { return source_->ScanLine(r); }
    // 3, or 4 when the rows are 32-bit B, G, R, x.
    int PixelBytes() const { return pixelBytes_; }

private:
    std::unique_ptr<plat::TBitmap> converted_;
    const plat::TBitmap* source_ = nullptr;
    int pixelBytes_ = 3;
};

// Writes count pixels of in (blue, green, red first in each, pixelBytes 3 or
// 4 apart) to out as packed red, green, blue.
void BgrToRgb(const uint8_t* in, int pixelBytes, int32_t count, uint8_t* out);

} // namespace kv

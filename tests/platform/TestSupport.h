#pragma once
// Helpers shared by the platform tests: random pictures, pixels and rows of a
// bitmap. Files, folders, reference programs and the screen guard are in
// support/.
#include "platform/core/Bitmap.h"
#include "support/ScreenGuard.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kvtest {

// Fills a bitmap with random colours through its own pixel path.
inline void FillRandom(plat::TBitmap& bitmap, std::mt19937& rng) {
    std::vector<uint8_t> bgrx(size_t(bitmap.Width()) * bitmap.Height() * 4);
    for (auto& b : bgrx)
        b = uint8_t(rng());
    for (size_t i = 3; i < bgrx.size(); i += 4)
        bgrx[i] = 0;
    bitmap.WriteBGRX(0, 0, bitmap.Width(), bitmap.Height(), bgrx.data());
}

// Colours of every pixel, top row first.
inline std::vector<plat::TColor> Colours(const plat::TBitmap& bitmap) {
    std::vector<plat::TColor> c;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            c.push_back(bitmap.GetPixelColor(x, y));
    return c;
}

// Raw stored rows (each row's meaningful bytes), top row first.
inline std::vector<uint8_t> RowBytes(const plat::TBitmap& bitmap) {
    std::vector<uint8_t> bytes;
    const size_t used = (size_t(bitmap.Width()) * bitmap.BitsPerPixel() + 7) / 8;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        bytes.insert(bytes.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + used);
    return bytes;
}

} // namespace kvtest

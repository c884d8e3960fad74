#pragma once
// Helpers of the GIF tests: bitmaps built from pixel values, and what giflib
// (the support library's reference decoder) reads, in the tests' own terms.
#include "gif/GIFImage.h"
#include "platform/core/Bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace kvtest {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// What giflib read from a file: the screen, the first frame's indices and the
// colour table that applies to it.
struct Decoded {
    int screenWidth = 0, screenHeight = 0;
    int frames = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> indices;
    std::vector<Rgb> colors;
};
// Fails the current test (and returns false) when giflib rejects the file.
bool DecodeWithGiflib(const std::string& fileName, Decoded& out);

std::vector<uint8_t> SaveToBytes(const kv::TGIFImage& image);

// A 24-bit bitmap with the given pixels (row-major).
std::unique_ptr<plat::TBitmap> MakeBitmap24(int32_t width, int32_t height,
                                            const std::vector<Rgb>& pixels);
// An indexed bitmap (pf1bit, pf4bit or pf8bit) with the given indices and palette.
std::unique_ptr<plat::TBitmap> MakeIndexed(plat::TPixelFormat format, int32_t width, int32_t height,
                                           const std::vector<uint8_t>& indices,
                                           const std::vector<plat::TPaletteEntry>& palette);
// Pixel values of any bitmap as colours, row-major.
std::vector<Rgb> PixelsOf(const plat::TBitmap& bitmap);

// An image of one frame holding the given indices and a colour table of
// colorCount distinct colours (entry i = (i, 255 - i, i / 2)).
std::unique_ptr<kv::TGIFImage> MakeFrameImage(int32_t width, int32_t height,
                                              const std::vector<uint8_t>& indices, int colorCount);
Rgb FrameColor(int index);

} // namespace kvtest

namespace kv {
// Case names and failure messages give the methods by name.
void PrintTo(TReductionMethod method, std::ostream* out);
void PrintTo(TDitherMethod method, std::ostream* out);
} // namespace kv

#pragma once
// What the writer tests share: a fixture with a temporary folder, bitmaps of
// every pixel format filled from a seeded generator, and the pixels a bitmap
// stands for. The file, PPM, exception and command helpers they use are the
// support library's, included here for every writer test.
#include "platform/core/Bitmap.h"
#include "platform/core/Exceptions.h"
#include "support/ExceptionText.h"
#include "support/Ppm.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kvtest {

// A test with a temporary folder of its own; Path(name) is a file in it.
class TempDirTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_.File(name); }

private:
    TempDir dir_;
};

// A bitmap of the given format and size with random pixels (and, for 1, 4
// and 8 bits, a random palette of 2^bits colours).
std::unique_ptr<plat::TBitmap> RandomBitmap(plat::TPixelFormat format, int32_t width,
                                            int32_t height, std::mt19937& random);
// An independent copy converted to another format by the platform.
std::unique_ptr<plat::TBitmap> Converted(const plat::TBitmap& bitmap, plat::TPixelFormat format);

// Red, green, blue per pixel, rows top first: what the bitmap shows, as the
// platform's own 24-bit conversion gives it.
std::vector<uint8_t> RgbPixels(const plat::TBitmap& bitmap);

std::string FormatName(plat::TPixelFormat format);

// One row of a table of random images; the seed is part of the test's name,
// so a failing case can be repeated alone.
struct TImageCase {
    plat::TPixelFormat format;
    int32_t width;
    int32_t height;
    uint32_t seed;
};
std::unique_ptr<plat::TBitmap> RandomBitmap(const TImageCase& c);
std::string CaseName(const ::testing::TestParamInfo<TImageCase>& info);
void PrintTo(const TImageCase& c, std::ostream* out);

} // namespace kvtest

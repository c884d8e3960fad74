#pragma once
// What the writer tests share: a temporary folder per test, bitmaps of every
// pixel format filled from a seeded generator, the pixels a bitmap stands for,
// and running the reference programs.
#include "platform/core/Bitmap.h"
#include "platform/core/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kvtest {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

std::vector<uint8_t> ReadFileBytes(const std::string& fileName);
bool FileExists(const std::string& fileName);

// Runs a shell command with its output sent to outputFile; returns its exit status.
int RunCommand(const std::string& command, const std::string& outputFile);
std::string Quote(const std::string& text);

// A bitmap of the given format and size with random pixels (and, for 1, 4
// and 8 bits, a random palette of 2^bits colours).
std::unique_ptr<plat::TBitmap> RandomBitmap(plat::TPixelFormat format, int32_t width,
                                            int32_t height, std::mt19937& random);
// An independent copy converted to another format by the platform.
std::unique_ptr<plat::TBitmap> Converted(const plat::TBitmap& bitmap, plat::TPixelFormat format);

// Red, green, blue per pixel, rows top first: what the bitmap shows, as the
// platform's own 24-bit conversion gives it.
std::vector<uint8_t> RgbPixels(const plat::TBitmap& bitmap);

// A binary PPM (P6) image: size and red, green, blue samples.
struct TRgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};
TRgbImage ReadPpm(const std::string& fileName);
void WritePpm(const std::string& fileName, int32_t width, int32_t height,
              const std::vector<uint8_t>& rgb);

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

// The message of the platform exception that call raises, or "<no exception>".
template <class Call> std::string MessageOf(Call&& call) {
    try {
        call();
    } catch (const plat::Exception& e) {
        return e.Message();
    }
    return "<no exception>";
}

} // namespace kvtest

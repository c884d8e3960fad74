/*
 * Tests the BMP writer and its output. SaveBmp saves a TLinearBitmap into a memory stream by
 * format name, and the first tests check header fields, colour table, row order and row padding
 * byte by byte. The disk tests check the empty-bitmap and extension cases. The parameterised
 * suites decode written files with ImageMagick and compare the result with ExpectedRGB. They also
 * compare SaveBmp's bytes with the file plat::TBitmap writes for the same picture. Every path that
 * saves first calls InitializeImageLibrary, which SaveBmp does itself.
 */
#include "imagelib/BMPLoader.h"
#include "PictureSamples.h"
#include "formats/ImageLibrary.h"
#include "imagelib/MemStream.h"
#include "platform/core/Stream.h"
#include "support/ImageMagick.h"
#include "support/ParamName.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace kv;

namespace {
// Reads a little-endian 32-bit value starting at byte `at`; for example, bytes 3E 04 00 00 give
// 0x043E = 1086.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    // Reads a little-endian 16-bit value starting at byte `at`, as BMP header fields are stored.
    return uint16_t(b[at] | b[at + 1] << 8);
}

// Saves through the image library by the format name "BMP" into memory, rewinds the stream, and
// copies out every byte it holds.
std::vector<uint8_t> SaveBmp(TLinearBitmap& bitmap) {
    InitializeImageLibrary();
    TMemStream stream;
    bitmap.SaveToStream(stream, "BMP");
    std::vector<uint8_t> bytes(size_t(stream.GetSize()));
    stream.Seek(0);
    // An empty stream gives an empty vector, and no read is made.
    if (!bytes.empty()) stream.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

using kvtest::FillRandom;

// The picture as R, G, B bytes, top row first: what a reference decoder gives.
std::vector<uint8_t> ExpectedRGB(const TLinearBitmap& b) {
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < b.Height; ++y) {
        const uint8_t* p = b.RowPointer(y);
        for (int32_t x = 0; x < b.Width; ++x) {
            switch (b.PixelFormat) {
            case plat::pf8bit: {
                // Each palette entry takes three bytes and is emitted in reverse order, so e[2]
                // becomes red and e[0] blue.
                const uint8_t* e = b.Palette + 3 * p[x];
                rgb.insert(rgb.end(), {e[2], e[1], e[0]});
                break;
            }
            case plat::pf16bit:
                // Each 16-bit sample is two bytes, and only the second (high) byte is used,
                // repeated as red, green and blue; this is the grey the 16-bit writer test
                // expects.
                rgb.insert(rgb.end(), {p[2 * x + 1], p[2 * x + 1], p[2 * x + 1]});
                break;
            default: {
                // For 24- and 32-bit pixels the first three bytes are reversed into R, G, B; a
                // 32-bit pixel's fourth byte is skipped.
                const uint8_t* q = p + x * b.PixelSize;
                rgb.insert(rgb.end(), {q[2], q[1], q[0]});
            }
            }
        }
    }
    return rgb;
}
} // namespace

TEST(BMPWriter, OneByOne24BitIs58Bytes) {
    TLinearBitmap b;
    b.Allocate(1, 1, plat::pf24bit);
    b.Data[0] = 1;
    b.Data[1] = 2;
    b.Data[2] = 3;
    const auto bytes = SaveBmp(b);
    // The file is 14 + 40 + 4 = 58 bytes long, and the pixel data starts at offset 54. The single
    // 3-byte row is padded to 4 bytes, so the image size field is 4.
    const std::vector<uint8_t> expected = {
        'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                    // file header
        40,  0,   0,  0, 1, 0, 0, 0, 1, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0, // size..compression
        4,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, // image size..important
        1,   2,   3,  0};                                                  // the row and its fill
    EXPECT_EQ(bytes, expected);
}

TEST(BMPWriter, ThreeByTwo8BitIs1086BytesBottomRowFirst) {
    TLinearBitmap b;
    b.Allocate(3, 2, plat::pf8bit);
    const uint8_t rows[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(b.Data, rows, 6);
    for (int i = 0; i < 768; ++i)
        b.Palette[i] = uint8_t(i * 7);
    const auto bytes = SaveBmp(b);
    // The size is 14 + 40 + 1024 (256 table entries of 4 bytes) + 2 rows × 4 bytes = 1086, because
    // each 3-byte row is padded to 4.
    ASSERT_EQ(bytes.size(), 1086u);
    EXPECT_EQ(U32(bytes, 2), 1086u);
    EXPECT_EQ(U32(bytes, 10), 14u + 40 + 1024);
    EXPECT_EQ(U16(bytes, 28), 8);
    // The image size at offset 34 is 2 rows × 4 bytes. Offset 46 (colours used) must be 256 and
    // offset 50 (important colours) must be 0.
    EXPECT_EQ(U32(bytes, 34), 8u);
    EXPECT_EQ(U32(bytes, 46), 256u);
    EXPECT_EQ(U32(bytes, 50), 0u);
    for (int i = 0; i < 256; ++i) {
        // Table entry i holds palette bytes 3i and 3i+2 at its first and third bytes, in the
        // palette's own order, and a zero fourth byte.
        EXPECT_EQ(bytes[54 + 4 * i + 0], uint8_t((3 * i + 0) * 7));
        EXPECT_EQ(bytes[54 + 4 * i + 2], uint8_t((3 * i + 2) * 7));
        EXPECT_EQ(bytes[54 + 4 * i + 3], 0);
    }
    const std::vector<uint8_t> pixels(bytes.begin() + 1078, bytes.end());
    // The rows are written bottom row first: 4,5,6 and a fill byte, then 1,2,3 and a fill byte.
    EXPECT_EQ(pixels, (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
}

TEST(BMPWriter, SixteenBitGreyIsAnEightBitGreyFile) {
    TLinearBitmap b;
    b.Allocate(2, 1, plat::pf16bit);
    const uint8_t samples[4] = {0x34, 0x12, 0xFF, 0xAB};
    std::memcpy(b.Data, samples, 4);
    const auto bytes = SaveBmp(b);
    // The picture becomes an 8-bit file: headers, a full 1024-byte table, and one row of 2 pixels
    // padded to 4 bytes.
    ASSERT_EQ(bytes.size(), 14u + 40 + 1024 + 4);
    EXPECT_EQ(U16(bytes, 28), 8);
    // The table is a grey ramp: entry i has i in blue, green and red.
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(bytes[54 + 4 * i + k], i);
    // Each pixel is the high byte of its little-endian sample: 0x1234 gives 0x12, and 0xABFF gives
    // 0xAB.
    EXPECT_EQ(bytes[1078], 0x12);
    EXPECT_EQ(bytes[1079], 0xAB);
}

TEST(BMPWriter, EmptyBitmapWritesAnEmptyFile) {
    InitializeImageLibrary();
    kvtest::TempDir dir;
    TLinearBitmap b;
    // A bitmap that was never allocated still creates the file, with no bytes in it.
    b.SaveToFile(dir.File("empty.bmp"));
    EXPECT_TRUE(std::filesystem::exists(dir.File("empty.bmp")));
    EXPECT_EQ(std::filesystem::file_size(dir.File("empty.bmp")), 0u);
}

TEST(BMPWriter, UpperCaseExtensionReachesTheHandlerAndDibDoesNot) {
    InitializeImageLibrary();
    kvtest::TempDir dir;
    TLinearBitmap b;
    b.Allocate(2, 2, plat::pf24bit);
    b.Fill(9);
    b.SaveToFile(dir.File("UP.BMP"));
    // An upper-case extension finds the BMP writer: 54 header bytes + 2 rows × 8 (6 pixel bytes
    // padded to 8) = 70. The ".dib" extension has no writer and throws EUnsupportedFileFormat.
    EXPECT_EQ(std::filesystem::file_size(dir.File("UP.BMP")), 70u);
    EXPECT_THROW(b.SaveToFile(dir.File("x.dib")), EUnsupportedFileFormat);
}

// ImageMagick, a decoder we did not write, gives back exactly our pixels.
struct DecodeCase {
    int32_t width, height;
    plat::TPixelFormat format;
};
// Google Test uses this to print a parameter in test names and failure messages, such as "33x17"
// followed by the format name.
void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.width << "x" << c.height << " " << plat::PixelFormatName(c.format);
}

class BMPDecodedByImageMagick : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BMPDecodedByImageMagick, GivesBackThePixels) {
    InitializeImageLibrary();
    const auto c = GetParam();
    TLinearBitmap b;
    b.Allocate(c.width, c.height, c.format);
    // The seed comes from the size, so each case gets different but repeatable pixels; for
    // example, 33x17 gives seed 33017.
    FillRandom(b, uint32_t(c.width * 1000 + c.height));
    if (c.format == plat::pf32bit) // the fourth byte is not colour; keep it from reading as alpha
        for (int32_t i = 0; i < c.width * c.height; ++i)
            b.Data[4 * i + 3] = 0;
    kvtest::TempDir dir;
    const std::string name = dir.File("picture.bmp");
    b.SaveToFile(name);
    const std::vector<uint8_t> rgb = kvtest::DecodeWithImageMagick(name);
    const auto expected = ExpectedRGB(b);
    // The sizes must match first, because memcmp reads expected.size() bytes from both buffers.
    ASSERT_EQ(rgb.size(), expected.size());
    EXPECT_EQ(std::memcmp(rgb.data(), expected.data(), expected.size()), 0);

    // And the platform bitmap reads it back into the same picture.
    TLinearBitmap back;
    // The platform loader must read the same file back to the same R, G, B bytes, which also
    // checks the bitmap's row order and padding.
    back.LoadFromFile(name);
    EXPECT_EQ(ExpectedRGB(back), expected);
}

// The cases mix all four pixel formats with odd widths and heights, so rows need different amounts
// of fill, including 1-pixel-wide and 1-pixel-high pictures.
INSTANTIATE_TEST_SUITE_P(
    RandomSizes, BMPDecodedByImageMagick,
    ::testing::Values(DecodeCase{1, 1, plat::pf24bit}, DecodeCase{3, 2, plat::pf8bit},
                      DecodeCase{5, 7, plat::pf16bit}, DecodeCase{7, 3, plat::pf32bit},
                      DecodeCase{33, 17, plat::pf24bit}, DecodeCase{101, 9, plat::pf8bit},
                      DecodeCase{2, 64, plat::pf16bit}, DecodeCase{129, 31, plat::pf32bit},
                      DecodeCase{250, 3, plat::pf24bit}, DecodeCase{1, 200, plat::pf8bit}),
    kvtest::PrintedName());

namespace {

// The rows are written one block at a time straight from the linear bitmap;
// the file must be the one the platform bitmap writes for the same picture,
// padding and colour table included, also past the first block.
class BMPRowWriter : public ::testing::TestWithParam<DecodeCase> {};

// The platform bitmap's own stream output is the reference, after AssignTo copies the random
// picture into it.
TEST_P(BMPRowWriter, WritesThePlatformBitmapsOwnFile) {
    InitializeImageLibrary();
    const auto c = GetParam();
    TLinearBitmap b;
    b.Allocate(c.width, c.height, c.format);
    FillRandom(b, uint32_t(c.width * 7 + c.height));
    plat::TBitmap platform;
    b.AssignTo(platform);
    plat::TMemoryStream expected;
    platform.SaveToStream(expected);
    const std::vector<uint8_t> ours = SaveBmp(b);
    // The whole byte sequence must match, headers and fill bytes included.
    EXPECT_TRUE(ours == expected.Bytes());
}

// The cases include very tall (1x70000) and very wide (70000x2) pictures as well as larger square
// ones, so the output spans many rows and many bytes. The 3x5 case is a small picture.
INSTANTIATE_TEST_SUITE_P(Blocks, BMPRowWriter,
                         ::testing::Values(DecodeCase{301, 400, plat::pf24bit},
                                           DecodeCase{1, 70000, plat::pf8bit},
                                           DecodeCase{513, 700, plat::pf16bit},
                                           DecodeCase{70000, 2, plat::pf32bit},
                                           DecodeCase{3, 5, plat::pf8bit}),
                         kvtest::PrintedName());

} // namespace

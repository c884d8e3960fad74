// The packed DIB a source hands over, turned into a screen-compatible bitmap:
// checked against the platform's own bitmap-file reader for every depth and
// row order, and refused when the block lies about its sizes.
#include "twain/DibBitmap.h"
#include "platform/core/Bitmap.h"
#include "platform/core/Dib.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Stream.h"
#include "support/ExceptionText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// One DIB shape: bits per pixel, whether rows run top-down (stored as a negative height), and the
// picture's width and height in pixels.
struct TDibCase {
    int bits;
    bool topDown;
    int32_t width;
    int32_t height;
};

// Builds a packed DIB: a 40-byte header, then a colour table of 2^bits entries for depths up to 8
// and none above, then stride * height pixel bytes. Everything after the header comes from a
// seeded generator, so each run gives the same bytes. For example, 4 bits gives 16 entries, which
// is 64 table bytes.
std::vector<uint8_t> MakeDib(const TDibCase& c, uint32_t seed) {
    std::mt19937 random(seed);
    const int32_t stride = plat::DibStride(c.width, c.bits);
    const uint32_t colours = c.bits <= 8 ? (1u << c.bits) : 0;
    std::vector<uint8_t> dib(40 + colours * 4 + size_t(stride) * c.height);
    plat::BITMAPINFOHEADER h;
    h.biWidth = c.width;
    h.biHeight = c.topDown ? -c.height : c.height;
    h.biBitCount = uint16_t(c.bits);
    std::memcpy(dib.data(), &h, 40);
    for (size_t i = 40; i < dib.size(); ++i)
        dib[i] = uint8_t(random());
    // The table's colours stay random, but the fourth byte of each entry is forced to zero.
    for (uint32_t i = 0; i < colours; ++i)
        dib[40 + i * 4 + 3] = 0; // reserved bytes
    return dib;
}

plat::HGLOBAL ToBlock(const std::vector<uint8_t>& bytes) {
    plat::HGLOBAL block = plat::GlobalAlloc(plat::GHND, bytes.size());
    std::memcpy(plat::GlobalLock(block), bytes.data(), bytes.size());
    plat::GlobalUnlock(block);
    return block;
}

class DibBitmapTest : public ::testing::TestWithParam<TDibCase> {};

TEST_P(DibBitmapTest, EveryPixelAgreesWithTheBitmapFileReader) {
    const TDibCase& c = GetParam();
    // The seed depends only on the depth, so the two 8-bit cases and the two 24-bit cases hold the
    // same bytes and differ only in row order.
    const std::vector<uint8_t> dib = MakeDib(c, 1234u + c.bits);
    // The 14-byte file header lets the platform's bitmap-file reader load the same bytes as the
    // reference. bfOffBits points past both headers and the colour table, e.g. 14 + 40 + 256 * 4 =
    // 1078 for 8 bits.
    plat::BITMAPFILEHEADER file;
    const uint32_t colours = c.bits <= 8 ? (1u << c.bits) : 0;
    file.bfSize = uint32_t(14 + dib.size());
    file.bfOffBits = 14 + 40 + colours * 4;
    plat::TMemoryStream stream;
    stream.Write(&file, 14);
    stream.Write(dib.data(), int32_t(dib.size()));
    stream.SetPosition(0);
    plat::TBitmap expected;
    expected.LoadFromStream(stream);

    plat::HGLOBAL block = ToBlock(dib);
    plat::TBitmap actual;
    twain::LoadDeviceBitmapFromDib(block, actual);
    // The block is freed before the checks, so the checks read only what actual holds.
    plat::GlobalFree(block);

    EXPECT_EQ(actual.PixelFormat(), plat::pfDevice);
    EXPECT_EQ(actual.Palette(), nullptr);
    // These are assertions so that the pixel loop never runs over a bitmap of another size.
    ASSERT_EQ(actual.Width(), c.width);
    ASSERT_EQ(actual.Height(), c.height);
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x)
            ASSERT_EQ(actual.GetPixelColor(x, y), expected.GetPixelColor(x, y))
                << "pixel " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Depths, DibBitmapTest,
                         ::testing::Values(TDibCase{1, false, 13, 5}, TDibCase{1, true, 33, 3},
                                           TDibCase{4, false, 7, 4}, TDibCase{8, false, 9, 6},
                                           TDibCase{8, true, 9, 6}, TDibCase{16, false, 5, 3},
                                           TDibCase{24, false, 7, 5}, TDibCase{24, true, 7, 5},
                                           TDibCase{32, false, 3, 3}),
                         [](const auto& info) {
                             // Builds names such as 8BitTopDown9x6. The depth, row order and size
                             // together keep each case's name distinct.
                             return std::to_string(info.param.bits) + "Bit" +
                                    (info.param.topDown ? "TopDown" : "BottomUp") +
                                    std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// One way of damaging an otherwise valid DIB. Most entries overwrite a BITMAPINFOHEADER field at
// its byte offset.
struct TBadCase {
    const char* name;
    void (*spoil)(std::vector<uint8_t>&);
};

const TBadCase kBad[] = {
    {"ShorterThanHeader", [](std::vector<uint8_t>& d) { d.resize(20); }},
    {"RowsCutShort", [](std::vector<uint8_t>& d) { d.resize(d.size() - 1); }},
    {"HugeHeight",
     [](std::vector<uint8_t>& d) {
         // Sets biHeight, at offset 8, to INT32_MAX rows, so the pixel bytes the header asks for
         // far exceed the block.
         const int32_t h = 0x7FFFFFFF;
         std::memcpy(&d[8], &h, 4);
     }},
    {"MostNegativeHeight",
     [](std::vector<uint8_t>& d) {
         // INT32_MIN as a top-down height has no positive counterpart in 32 bits.
         const int32_t h = INT32_MIN;
         std::memcpy(&d[8], &h, 4);
     }},
    {"ZeroWidth", [](std::vector<uint8_t>& d) { std::memset(&d[4], 0, 4); }},
    {"Compressed", [](std::vector<uint8_t>& d) { d[16] = 1; }},
    {"OddDepth", [](std::vector<uint8_t>& d) { d[14] = 7; }},
    {"MoreColoursThanTheDepthHolds",
     [](std::vector<uint8_t>& d) {
         // Sets biClrUsed, at offset 32, to 300 entries, more than the 256 an 8-bit DIB can index.
         const uint32_t n = 300;
         std::memcpy(&d[32], &n, 4);
     }},
    {"HeaderSizeBeyondBlock",
     [](std::vector<uint8_t>& d) {
         // Sets biSize, at offset 0, to 2^30, larger than the whole block.
         const uint32_t n = 1u << 30;
         std::memcpy(&d[0], &n, 4);
     }},
};

class BadDibTest : public ::testing::TestWithParam<TBadCase> {};

TEST_P(BadDibTest, IsRefusedAsInvalid) {
    // The base is a valid 8-bit 6x4 bottom-up DIB, so only the spoil makes it bad.
    std::vector<uint8_t> dib = MakeDib({8, false, 6, 4}, 7);
    GetParam().spoil(dib);
    plat::HGLOBAL block = ToBlock(dib);
    plat::TBitmap bitmap;
    // MessageOf catches the throw, so the block below is still freed after the refusal.
    EXPECT_EQ(kvtest::MessageOf([&] { twain::LoadDeviceBitmapFromDib(block, bitmap); }),
              "Bitmap image is not valid");
    plat::GlobalFree(block);
}

INSTANTIATE_TEST_SUITE_P(Blocks, BadDibTest, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

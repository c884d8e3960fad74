// Byte layouts of the Windows bitmap stream that our design fixes.
#include "platform/core/Bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace plat;

namespace {
// Reads a 32-bit field by copying four bytes in the host's byte order, while U16 builds its value
// with the low byte first.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

// Serialises through a memory stream and returns every byte written, so an empty bitmap yields an
// empty vector.
std::vector<uint8_t> Saved(const TBitmap& bitmap) {
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    return stream.Bytes();
}
} // namespace

// 58 bytes are the 14-byte file header, the 40-byte info header and one 24-bit row whose 3 bytes
// are padded to 4. There is no colour table, so the pixels start at 54 and are written in
// scan-line order.
TEST(BitmapFileLayout, OneByOne24BitIs58Bytes) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(1, 1);
    b.ScanLine(0)[0] = 0x11, b.ScanLine(0)[1] = 0x22, b.ScanLine(0)[2] = 0x33;
    const std::vector<uint8_t> f = Saved(b);
    ASSERT_EQ(f.size(), 58u);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(U32(f, 2), 58u);
    EXPECT_EQ(U32(f, 6), 0u); // both reserved fields
    EXPECT_EQ(U32(f, 10), 54u);
    EXPECT_EQ(U32(f, 14), 40u);
    EXPECT_EQ(U32(f, 18), 1u);
    EXPECT_EQ(U32(f, 22), 1u);
    EXPECT_EQ(U16(f, 26), 1);
    EXPECT_EQ(U16(f, 28), 24);
    EXPECT_EQ(U32(f, 30), 0u);
    EXPECT_EQ(U32(f, 34), 4u);
    // Horizontal and vertical resolution, colours used and important colours are all written as
    // zero.
    for (size_t at : {38u, 42u, 46u, 50u})
        EXPECT_EQ(U32(f, at), 0u) << "offset " << at;
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 54, f.end()),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0}));
}

// Each 3-byte row pads to a stride of 4, so the file is 14 + 40 + 1024 table bytes + 2 × 4 row
// bytes = 1086. Rows are stored bottom-up, so the second scan line comes first.
TEST(BitmapFileLayout, ThreeByTwo8BitIs1086BytesSecondRowFirst) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(3, 2);
    const uint8_t top[3] = {1, 2, 3}, bottom[3] = {4, 5, 6};
    std::memcpy(b.ScanLine(0), top, 3);
    std::memcpy(b.ScanLine(1), bottom, 3);
    const std::vector<uint8_t> f = Saved(b);
    ASSERT_EQ(f.size(), 1086u);
    EXPECT_EQ(U32(f, 2), 1086u);
    EXPECT_EQ(U32(f, 10), 14u + 40 + 1024);
    EXPECT_EQ(U16(f, 28), 8);
    EXPECT_EQ(U32(f, 34), 8u);
    EXPECT_EQ(U32(f, 46), 256u);
    EXPECT_EQ(U32(f, 50), 0u);
    // The colour table is the bitmap's palette (our halftone palette), B, G, R, 0.
    const std::vector<TPaletteEntry>& halftone = HalftoneColors();
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(f[54 + i * 4], halftone[i].peBlue) << i;
        ASSERT_EQ(f[54 + i * 4 + 1], halftone[i].peGreen) << i;
        ASSERT_EQ(f[54 + i * 4 + 2], halftone[i].peRed) << i;
        ASSERT_EQ(f[54 + i * 4 + 3], 0) << i;
    }
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 1078, f.end()),
              (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
}

// A bitmap that was never sized and one with zero height both write no bytes at all, not even a
// header.
TEST(BitmapFileLayout, EmptyBitmapWritesNothing) {
    TBitmap b;
    EXPECT_TRUE(Saved(b).empty());
    b.SetPixelFormat(pf24bit);
    b.SetSize(5, 0);
    EXPECT_TRUE(Saved(b).empty());
}

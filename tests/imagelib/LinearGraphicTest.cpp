/*
 * Tests a graphic that wraps a linear bitmap: its size and emptiness follow the bitmap it holds,
 * it draws onto a platform bitmap and copies to and from one, and it streams and saves files
 * through the image library's format handlers. Each test fills the same 3 × 2, 24-bit picture of
 * 18 bytes and compares raw bytes against it, so one row is 9 bytes of blue, green, red triples.
 * The stream and file tests call InitializeImageLibrary first, because saving by format name or by
 * extension goes through the registered handlers.
 */
#include "imagelib/LinearGraphic.h"
#include "formats/ImageLibrary.h"
#include "imagelib/MemStream.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kv;

namespace {
// A 3 × 2 picture with a distinct colour in every pixel.
void FillPicture(TLinearBitmap& b) {
    // Values i·13+1 for i from 0 to 17 run from 1 to 222 without wrapping, so every byte differs
    // and any shift or swap of bytes shows.
    b.Allocate(3, 2, plat::pf24bit);
    for (int32_t i = 0; i < b.Size; ++i)
        b.Data[i] = uint8_t(i * 13 + 1);
}

std::vector<uint8_t> Bytes(plat::TMemoryStream& s) {
    return s.Bytes();
}
} // namespace

TEST(LinearGraphic, SizeAndEmptinessComeFromTheBitmap) {
    TLinearGraphic graphic;
    EXPECT_TRUE(graphic.Empty());
    FillPicture(graphic.Bitmap());
    EXPECT_FALSE(graphic.Empty());
    EXPECT_EQ(graphic.Width(), 3);
    EXPECT_EQ(graphic.Height(), 2);
    const uint8_t topLeft = graphic.Bitmap().Data[0];
    graphic.SetWidth(5);
    EXPECT_EQ(graphic.Width(), 5);
    EXPECT_EQ(graphic.Height(), 2) << "the other side is kept";
    EXPECT_EQ(graphic.Bitmap().Data[0], topLeft);
    // Pixel x = 4 of row 0 starts at byte 4·3 = 12, past the three original pixels.
    EXPECT_EQ(graphic.Bitmap().RowPointer(0)[4 * 3], 0) << "new pixels are black";
    graphic.SetHeight(0);
    EXPECT_TRUE(graphic.Empty());
}

TEST(LinearGraphic, DrawsItselfAndAssignsBothWays) {
    TLinearGraphic graphic;
    FillPicture(graphic.Bitmap());

    plat::TBitmap target;
    target.SetPixelFormat(plat::pf24bit);
    target.SetSize(6, 4);
    // Doubling 3 × 2 to 6 × 4 maps target pixel (5, 3) onto source pixel (2, 1), which is why the
    // next lines read the last pixel of row 1 and swap its blue-first bytes into RGB order.
    target.Canvas().StretchDraw(plat::Rect(0, 0, 6, 4), graphic);
    const uint8_t* p = graphic.Bitmap().RowPointer(1) + 2 * 3; // bottom-right pixel
    EXPECT_EQ(target.GetPixelColor(5, 3), plat::RGB(p[2], p[1], p[0]));

    plat::TBitmap copy;
    copy.Assign(graphic); // the graphic hands itself over as a 24-bit bitmap
    ASSERT_EQ(copy.Width(), 3);
    // 9 bytes are the three pixels of one row.
    EXPECT_EQ(std::memcmp(copy.ScanLine(1), graphic.Bitmap().RowPointer(1), 9), 0);

    TLinearGraphic other;
    graphic.AssignTo(other);
    EXPECT_EQ(std::memcmp(other.Bitmap().Data, graphic.Bitmap().Data, 18), 0);
    TLinearGraphic fromPlatform;
    fromPlatform.Assign(copy);
    EXPECT_EQ(std::memcmp(fromPlatform.Bitmap().Data, graphic.Bitmap().Data, 18), 0);
}

TEST(LinearGraphic, StreamsHoldWindowsBitmapsOrTheFixedFormat) {
    InitializeImageLibrary();
    TLinearGraphic plain;
    FillPicture(plain.Bitmap());
    plat::TMemoryStream bmp;
    plain.SaveToStream(bmp);
    TMemStream direct;
    plain.Bitmap().SaveToStream(direct, "BMP");
    ASSERT_EQ(int64_t(bmp.Bytes().size()), direct.GetSize());
    // A Windows bitmap pads each 9-byte row to 12 bytes and a 24-bit one has no palette, so the
    // file is the 54 header bytes plus two padded rows.
    EXPECT_EQ(bmp.Bytes().size(), 54u + 2 * 12);

    TLinearGraphic loaded;
    bmp.SetPosition(0);
    loaded.LoadFromStream(bmp);
    EXPECT_EQ(std::memcmp(loaded.Bitmap().Data, plain.Bitmap().Data, 18), 0);

    TFormatGraphic pcx("TPCXGraphic", "PCX");
    pcx.Assign(plain);
    plat::TMemoryStream viaGraphic;
    pcx.SaveToStream(viaGraphic);
    TMemStream viaHandler;
    plain.Bitmap().SaveToStream(viaHandler, "PCX");
    EXPECT_EQ(int64_t(Bytes(viaGraphic).size()), viaHandler.GetSize());
    EXPECT_EQ(Bytes(viaGraphic)[0], 0x0A) << "a PCX file";
    EXPECT_STREQ(pcx.ClassName(), "TPCXGraphic");
}

TEST(LinearGraphic, FilesFollowTheExtension) {
    InitializeImageLibrary();
    kvtest::TempDir dir;
    TLinearGraphic graphic;
    FillPicture(graphic.Bitmap());
    graphic.SaveToFile(dir.File("g.png"));
    const auto png = kvtest::ReadFileBytes(dir.File("g.png"));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    graphic.SaveToFile(dir.File("g.bmp"));
    TLinearGraphic back;
    back.LoadFromFile(dir.File("g.bmp"));
    EXPECT_EQ(std::memcmp(back.Bitmap().Data, graphic.Bitmap().Data, 18), 0);
}

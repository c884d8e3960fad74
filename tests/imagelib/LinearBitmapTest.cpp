/*
 * Unit tests for TLinearBitmap, the packed pixel buffer behind the loaders: allocation limits and
 * reuse, conversions among pf8bit, pf16bit, pf24bit and pf32bit, grey detection, filling, canvas
 * resizing, copying and moving, extension parsing, and round trips with the platform bitmap.
 * ColorAt reads a pixel of any supported format as a platform colour, which lets tests compare
 * pictures across formats. The tests show the storage layout: 24- and 32-bit pixels and palette
 * entries are stored blue, green, red, and a pf16bit pixel keeps its grey level in the high byte.
 */
#include "imagelib/LinearBitmap.h"
#include "PictureSamples.h"
#include "formats/ImageLibrary.h"
#include "imagelib/BitmapLoaders.h"
#include "support/ParamName.h"

#include "support/ExceptionText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace kv;
using kvtest::MessageOf;
using plat::TPixelFormat;

namespace {
using kvtest::FillRandom;

// Returns the pixel as plat::RGB(red, green, blue): for pf8bit it looks up the palette entry,
// whose three bytes are blue, green, red; for pf16bit the high byte is the grey level.
plat::TColor ColorAt(const TLinearBitmap& b, int32_t x, int32_t y) {
    const uint8_t* p = b.RowPointer(y) + x * b.PixelSize;
    switch (b.PixelFormat) {
    case plat::pf8bit:
        return plat::RGB(b.Palette[3 * p[0] + 2], b.Palette[3 * p[0] + 1], b.Palette[3 * p[0]]);
    case plat::pf16bit:
        return plat::RGB(p[1], p[1], p[1]);
    default:
        return plat::RGB(p[2], p[1], p[0]);
    }
}
} // namespace

TEST(LinearBitmap, NewIsEmpty) {
    TLinearBitmap b;
    EXPECT_FALSE(b.Present);
    EXPECT_EQ(b.PixelFormat, plat::pfCustom);
    EXPECT_EQ(b.Data, nullptr);
    EXPECT_EQ(b.Palette, nullptr);
    EXPECT_FALSE(b.IsGrayScale());
}

TEST(LinearBitmap, AllocateChecksFormatAndSize) {
    TLinearBitmap b;
    EXPECT_EQ(MessageOf([&] { b.Allocate(1, 1, plat::pf1bit); }), "Unsupported pixel format");
    EXPECT_EQ(MessageOf([&] { b.Allocate(0, 5, plat::pf24bit); }), "Invalid bitmap size");
    EXPECT_EQ(MessageOf([&] { b.Allocate(5, -1, plat::pf24bit); }), "Invalid bitmap size");
    // Products that leave 32 bits are refused before anything is allocated.
    EXPECT_EQ(MessageOf([&] { b.Allocate(70000, 70000, plat::pf24bit); }), "Invalid bitmap size");
    EXPECT_EQ(MessageOf([&] { b.Allocate(INT32_MAX, 1, plat::pf32bit); }), "Invalid bitmap size");
    // The failed calls must leave the bitmap empty.
    EXPECT_FALSE(b.Present);
    b.Allocate(3, 2, plat::pf24bit);
    // Rows carry no padding: 3 pixels x 3 bytes = 9 per line and 18 for 2 lines.
    EXPECT_EQ(b.BytesPerLine, 9);
    EXPECT_EQ(b.Size, 18);
    EXPECT_EQ(b.PixelSize, 3);
    EXPECT_EQ(b.Palette, nullptr);
}

TEST(LinearBitmap, AllocateWithTheSameShapeKeepsPixels) {
    TLinearBitmap b;
    b.Allocate(4, 4, plat::pf8bit);
    FillRandom(b, 1);
    std::vector<uint8_t> before(b.Data, b.Data + b.Size);
    std::vector<uint8_t> palette(b.Palette, b.Palette + 768);
    // Same width, height and format reuse the buffer, so the random pixels survive.
    b.Allocate(4, 4, plat::pf8bit);
    EXPECT_EQ(std::vector<uint8_t>(b.Data, b.Data + b.Size), before);
    b.Allocate(5, 4, plat::pf8bit); // a new shape keeps the palette, not the pixels
    EXPECT_EQ(std::vector<uint8_t>(b.Palette, b.Palette + 768), palette);
    b.Allocate(5, 4, plat::pf24bit);
    // Changing to a format without a palette frees it.
    EXPECT_EQ(b.Palette, nullptr);
}

TEST(LinearBitmap, ConvertToEightBitUsesThe332Palette) {
    struct Case {
        uint8_t b, g, r;
        uint8_t index;
        uint8_t pb, pg, pr;
    };
    // Each case is blue, green, red in; the expected index; then the palette entry as blue, green,
    // red.
    const Case cases[] = {
        {255, 255, 255, 255, 255, 255, 255},
        {0, 0, 128, 128, 0, 0, 146},
        {0, 0, 0, 0, 0, 0, 0},
        {64, 32, 0, 0x05, 85, 36, 0},
        {200, 100, 50, 0x2F, 255, 109, 36},
    };
    for (const auto& c : cases) {
        TLinearBitmap b;
        b.Allocate(1, 1, plat::pf24bit);
        b.Data[0] = c.b;
        b.Data[1] = c.g;
        b.Data[2] = c.r;
        b.ConvertTo(plat::pf8bit);
        ASSERT_EQ(b.PixelFormat, plat::pf8bit);
        EXPECT_EQ(b.Data[0], c.index) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        const uint8_t* e = b.Palette + 3 * b.Data[0];
        EXPECT_EQ(e[0], c.pb);
        EXPECT_EQ(e[1], c.pg);
        EXPECT_EQ(e[2], c.pr);
    }
}

TEST(LinearBitmap, ConversionsBetweenTheFourFormats) {
    TLinearBitmap b;
    b.Allocate(5, 3, plat::pf16bit);
    for (int32_t i = 0; i < 15; ++i) {
        // 16-bit pixels are two bytes; the conversions must read only the high byte.
        b.Data[2 * i] = uint8_t(i * 7);      // low byte: dropped
        b.Data[2 * i + 1] = uint8_t(i * 17); // high byte: the grey level
    }
    TLinearBitmap c(b);
    c.ConvertTo(plat::pf24bit);
    for (int32_t i = 0; i < 15; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(c.Data[3 * i + k], uint8_t(i * 17));
    c.ConvertTo(plat::pf32bit);
    // pf32bit uses 4 bytes per pixel: 5 x 4 = 20 per line.
    EXPECT_EQ(c.BytesPerLine, 20);
    for (int32_t i = 0; i < 15; ++i) {
        EXPECT_EQ(c.Data[4 * i], uint8_t(i * 17));
        // The fourth byte of each converted pixel is zero.
        EXPECT_EQ(c.Data[4 * i + 3], 0);
    }
    TLinearBitmap g(b);
    g.ConvertTo(plat::pf8bit);
    // Converting grey 16-bit to pf8bit stores each level as its index with the grey ramp palette.
    EXPECT_TRUE(g.IsGrayScale());
    for (int32_t i = 0; i < 15; ++i)
        EXPECT_EQ(g.Data[i], uint8_t(i * 17));
    g.ConvertTo(plat::pf24bit);
    // The grey result survives the trip back to 24 bits and no palette is kept.
    EXPECT_EQ(g.Palette, nullptr);
    EXPECT_TRUE(g.IsGrayScale());
    EXPECT_EQ(MessageOf([&] { g.ConvertTo(plat::pf4bit); }), "Unsupported pixel format");
}

TEST(LinearBitmap, IsGrayScale) {
    TLinearBitmap b;
    b.Allocate(2, 2, plat::pf8bit);
    std::memcpy(b.Palette, GrayPalette, 768);
    EXPECT_TRUE(b.IsGrayScale());
    // Swapping entries 1 and 2 keeps them grey but breaks the ramp order, and IsGrayScale checks
    // the ramp itself.
    std::swap(b.Palette[3], b.Palette[6]); // still grey entries, but not the ramp
    std::swap(b.Palette[4], b.Palette[7]);
    std::swap(b.Palette[5], b.Palette[8]);
    EXPECT_FALSE(b.IsGrayScale());
    b.Allocate(2, 2, plat::pf32bit);
    // A 32-bit picture does not count as grey here, though its pixels are not examined.
    EXPECT_FALSE(b.IsGrayScale());
}

TEST(LinearBitmap, FillColor) {
    TLinearBitmap b;
    b.Allocate(3, 2, plat::pf24bit);
    b.FillColor(plat::RGB(10, 20, 30));
    for (int32_t i = 0; i < 6; ++i) {
        // Blue is stored first, so blue 30 lands at byte 0 and red 10 at byte 2.
        EXPECT_EQ(b.Data[3 * i], 30);
        EXPECT_EQ(b.Data[3 * i + 2], 10);
    }
    b.Allocate(3, 2, plat::pf8bit);
    b.FillColor(plat::RGB(10, 20, 30));
    // The index weighs red, green and blue 2:3:1 with rounding: (20 + 60 + 30 + 3) / 6 = 18.
    EXPECT_EQ(b.Data[5], (2 * 10 + 3 * 20 + 30 + 3) / 6);
}

TEST(LinearBitmap, ResizeCanvasPlacesOldPixelsAtTheOffset) {
    TLinearBitmap b;
    b.Allocate(3, 3, plat::pf24bit);
    FillRandom(b, 3);
    TLinearBitmap old(b);
    b.ResizeCanvas(4, 2, plat::RGB(1, 2, 3), -1, 2);
    EXPECT_EQ(b.Width, 4);
    EXPECT_EQ(b.Height, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            // With these offsets new pixel (x, y) shows old pixel (x - 2, y + 1): old row 0 falls
            // off the top and new columns 0 and 1 take the fill colour.
            const int32_t sx = x - 2, sy = y + 1;
            const plat::TColor want =
                (sx >= 0 && sx < 3) ? ColorAt(old, sx, sy) : plat::RGB(1, 2, 3);
            EXPECT_EQ(ColorAt(b, x, y), want) << x << "," << y;
        }
    // A zero side empties the bitmap.
    b.ResizeCanvas(0, 5, 0, 0, 0);
    EXPECT_FALSE(b.Present);
    // Resizing an empty bitmap makes a grey pf8bit canvas, where fill level 60 becomes index 60.
    b.ResizeCanvas(2, 2, plat::RGB(60, 60, 60), 0, 0);
    EXPECT_EQ(b.PixelFormat, plat::pf8bit);
    EXPECT_TRUE(b.IsGrayScale());
    EXPECT_EQ(b.Data[0], 60);
}

TEST(LinearBitmap, AssignGivesAnIndependentCopyAndTakeOverMoves) {
    TLinearBitmap a;
    a.Allocate(7, 5, plat::pf8bit);
    FillRandom(a, 4);
    TLinearBitmap b(a);
    EXPECT_EQ(std::memcmp(a.Data, b.Data, size_t(a.Size)), 0);
    EXPECT_EQ(std::memcmp(a.Palette, b.Palette, 768), 0);
    // Changing the copy must leave the original's pixels and palette as they were.
    b.Data[0] ^= 0xFF;
    b.Palette[0] ^= 0xFF;
    EXPECT_NE(a.Data[0], b.Data[0]);
    EXPECT_NE(a.Palette[0], b.Palette[0]);
    TLinearBitmap empty;
    // Assigning an empty bitmap empties the target.
    b.Assign(empty);
    EXPECT_FALSE(b.Present);

    TLinearBitmap c;
    // TakeOver moves the buffers, leaving the source without data but with its old Width.
    c.TakeOver(a);
    EXPECT_TRUE(c.Present);
    EXPECT_FALSE(a.Present);
    EXPECT_EQ(a.Width, 7) << "the other keeps its sizes";
    EXPECT_EQ(a.Data, nullptr);
}

TEST(LinearBitmap, ExtractUpperExt) {
    EXPECT_EQ(ExtractUpperExt("picture"), "");
    // Dots in a directory part, after a backslash, slash or drive colon, do not start an
    // extension; only the part after the last dot in the name counts, and a trailing dot gives
    // none.
    EXPECT_EQ(ExtractUpperExt("dir.x\\picture"), "");
    EXPECT_EQ(ExtractUpperExt("dir.x/picture"), "");
    EXPECT_EQ(ExtractUpperExt("c:picture"), "");
    EXPECT_EQ(ExtractUpperExt("picture.Png"), "PNG");
    EXPECT_EQ(ExtractUpperExt("a.b.jpeg"), "JPEG");
    EXPECT_EQ(ExtractUpperExt("trailing."), "");
}

TEST(LinearBitmap, SaveToFileWithoutAHandlerNamesTheExtension) {
    InitializeImageLibrary();
    TLinearBitmap b;
    b.Allocate(1, 1, plat::pf24bit);
    // A name without an extension yields the message with nothing after the colon.
    EXPECT_EQ(MessageOf([&] { b.SaveToFile("picture"); }), "Unsupported file format: ");
    EXPECT_EQ(MessageOf([&] { b.SaveToFile("dir.x\\picture"); }), "Unsupported file format: ");
    EXPECT_EQ(MessageOf([&] { b.SaveToFile("picture.xyz"); }), "Unsupported file format: XYZ");
}

// Assign from every platform pixel format: the picture looks the same.
class AssignFromPlatform : public ::testing::TestWithParam<TPixelFormat> {};

TEST_P(AssignFromPlatform, KeepsTheAppearance) {
    plat::TBitmap source;
    source.SetPixelFormat(plat::pf24bit);
    source.SetSize(13, 7);
    std::mt19937 rng(11);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 13; ++x)
            source.SetPixelColor(x, y, plat::TColor(rng() & 0xFFFFFF));
    // The picture is made at 24 bits and then converted by the platform, so each format holds the
    // colours that conversion produced.
    source.SetPixelFormat(GetParam()); // the platform's own conversion
    TLinearBitmap b;
    b.Assign(source);
    const TPixelFormat pf = GetParam();
    // Only pf8bit and pf32bit keep their format; every other platform format arrives as pf24bit.
    const TPixelFormat expected = (pf == plat::pf8bit || pf == plat::pf32bit) ? pf : plat::pf24bit;
    ASSERT_EQ(b.PixelFormat, expected);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 13; ++x)
            EXPECT_EQ(ColorAt(b, x, y), source.GetPixelColor(x, y) & 0xFFFFFF) << x << "," << y;
    if (pf == plat::pf32bit) {
        // 32-bit rows must also match the platform scan lines byte for byte.
        for (int32_t y = 0; y < 7; ++y)
            EXPECT_EQ(std::memcmp(b.RowPointer(y), source.ScanLine(y), 13 * 4), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, AssignFromPlatform,
                         ::testing::Values(plat::pfDevice, plat::pf1bit, plat::pf4bit, plat::pf8bit,
                                           plat::pf15bit, plat::pf16bit, plat::pf24bit,
                                           plat::pf32bit),
                         kvtest::PrintedName());

TEST(LinearBitmap, AssignFromEmptyPlatformBitmapIsEmpty) {
    plat::TBitmap source;
    source.SetPixelFormat(plat::pf24bit);
    source.SetSize(0, 5);
    TLinearBitmap b;
    b.Allocate(2, 2, plat::pf24bit);
    // A zero-width source discards the 2 x 2 picture the bitmap already held.
    b.Assign(source);
    EXPECT_FALSE(b.Present);
}

TEST(LinearBitmap, AssignFromEightBitPlatformBitmapPadsThePalette) {
    plat::TBitmap source;
    source.SetPixelFormat(plat::pf8bit);
    std::vector<plat::TPaletteEntry> entries(16);
    for (int i = 0; i < 16; ++i)
        entries[i] = {uint8_t(i * 10), uint8_t(i * 5), uint8_t(200 - i), 0};
    plat::HPALETTE palette = plat::CreatePalette(entries.data(), 16);
    source.SetPalette(palette);
    plat::DeleteObject(palette);
    source.SetSize(2, 2);
    source.ScanLine(0)[1] = 15;
    TLinearBitmap b;
    b.Assign(source);
    ASSERT_EQ(b.PixelFormat, plat::pf8bit);
    EXPECT_EQ(b.Data[1], 15);
    EXPECT_EQ(b.Palette[3 * 15 + 2], 150); // red
    EXPECT_EQ(b.Palette[3 * 15 + 1], 75);
    EXPECT_EQ(b.Palette[3 * 15 + 0], 185);
    // Indices 16 to 255 the source palette lacks are filled with zeros.
    for (int i = 16 * 3; i < 768; ++i)
        ASSERT_EQ(b.Palette[i], 0);

    source.SetPalette(nullptr);
    b.Assign(source);
    // With no palette the pixels are read as the grey ramp.
    EXPECT_TRUE(b.IsGrayScale());
}

TEST(LinearBitmap, AssignToPlatformBitmap) {
    plat::TBitmap dest;
    dest.SetPixelFormat(plat::pf24bit);
    dest.SetSize(3, 3);
    TLinearBitmap empty;
    // An empty bitmap leaves the destination's size and format as they were.
    empty.AssignTo(dest);
    EXPECT_EQ(dest.Width(), 3) << "an empty bitmap leaves the destination alone";

    TLinearBitmap grey;
    grey.Allocate(5, 3, plat::pf16bit);
    for (int32_t i = 0; i < 15; ++i) {
        grey.Data[2 * i] = 0x55;
        // The low byte 0x55 must be ignored; only the high byte reaches the platform bitmap.
        grey.Data[2 * i + 1] = uint8_t(i * 16);
    }
    grey.AssignTo(dest);
    // Grey 16-bit pixels become pf8bit on the platform side with one byte per level.
    ASSERT_EQ(dest.PixelFormat(), plat::pf8bit);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(dest.ScanLine(y)[x], uint8_t((y * 5 + x) * 16));
            const uint8_t v = uint8_t((y * 5 + x) * 16);
            EXPECT_EQ(dest.GetPixelColor(x, y), plat::RGB(v, v, v));
        }

    // Every format goes there and comes back unchanged.
    for (TPixelFormat pf : {plat::pf8bit, plat::pf24bit, plat::pf32bit}) {
        TLinearBitmap a;
        a.Allocate(9, 4, pf);
        FillRandom(a, 9);
        plat::TBitmap platform;
        a.AssignTo(platform);
        // Constructing from the platform bitmap must restore the same format, pixels and, for
        // pf8bit, palette.
        TLinearBitmap back(platform);
        ASSERT_EQ(back.PixelFormat, pf);
        EXPECT_EQ(std::memcmp(back.Data, a.Data, size_t(a.Size)), 0) << int(pf);
        if (pf == plat::pf8bit) {
            EXPECT_EQ(std::memcmp(back.Palette, a.Palette, 768), 0);
        }
    }
}

TEST(LinearBitmap, StretchDrawDrawsTheWholePicture) {
    TLinearBitmap b;
    b.Allocate(2, 2, plat::pf24bit);
    b.FillColor(plat::RGB(200, 100, 50));
    // Row 1, byte 3 + 2 is the red byte of the second pixel, set to 7.
    b.RowPointer(1)[3 + 2] = 7; // bottom-right red
    plat::TBitmap target;
    target.SetPixelFormat(plat::pf24bit);
    target.SetSize(4, 4);
    b.StretchDraw(target.Canvas(), plat::Rect(0, 0, 4, 4), false);
    EXPECT_EQ(target.GetPixelColor(0, 0), plat::RGB(200, 100, 50));
    // Scaling 2 x 2 to 4 x 4 draws the bottom-right source pixel into target pixel (3, 3).
    EXPECT_EQ(target.GetPixelColor(3, 3), plat::RGB(7, 100, 50));
    TLinearBitmap empty;
    // An empty bitmap keeps pfCustom, which drawing refuses.
    EXPECT_EQ(MessageOf([&] { empty.StretchDraw(target.Canvas(), plat::Rect(0, 0, 1, 1), false); }),
              "Unsupported pixel format");
}

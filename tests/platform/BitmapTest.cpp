// TBitmap: sizes, rows, palettes, assignment, pixel access.
#include "TestSupport.h"
#include "support/ExceptionText.h"
#include "support/ParamName.h"

#include "platform/core/Exceptions.h"

#include <cstring>

using namespace plat;
using kvtest::Colours;

namespace {

// On the default screen a device bitmap has 32 bits per pixel. ScanLine addresses step backwards
// by the stride, so row 0 is stored last. At 24 bits, 3 pixels take 9 bytes padded to 12, and 5
// take 15 padded to 16.
TEST(BitmapSize, DeviceBitmapTakesTheScreenFormatWithBottomUpPaddedRows) {
    TBitmap b;
    b.SetSize(3, 4);
    EXPECT_FALSE(b.Empty());
    EXPECT_EQ(b.PixelFormat(), pfDevice);
    EXPECT_EQ(b.HandleType(), bmDDB);
    EXPECT_EQ(b.BitsPerPixel(), 32);
    EXPECT_FALSE(b.Monochrome());
    EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), -b.Stride());
    EXPECT_EQ(b.ScanLine(3) - b.ScanLine(0), -3 * b.Stride());
    b.SetPixelFormat(pf24bit);
    EXPECT_EQ(b.Stride(), 12);
    b.SetWidth(5);
    EXPECT_EQ(b.Stride(), 16);
}

// ScanLine throws on a bitmap with no rows, and on index -1 or Height(), with the message checked
// here.
TEST(BitmapSize, ScanLineOutsideTheRowsIsRefused) {
    TBitmap b;
    EXPECT_THROW(b.ScanLine(0), EInvalidGraphicOperation);
    b.SetSize(2, 2);
    for (int row : {-1, 2}) {
        EXPECT_EQ(kvtest::MessageOf<EInvalidGraphicOperation>([&] { b.ScanLine(row); }),
                  "Scan line index out of range")
            << row;
    }
}

struct OversizeCase {
    TPixelFormat pf;
    int32_t w, h;
};
void PrintTo(const OversizeCase& c, std::ostream* os) {
    *os << PixelFormatName(c.pf) << " " << c.w << "x" << c.h;
}

class Oversize : public testing::TestWithParam<OversizeCase> {};

// Each case is either too big or negative. For example, 100000 × 100000 at 4 bytes is 4 × 10^10
// bytes, and 65536 × 32768 at 8 bits is 2^31 bytes. The refused SetSize must leave the width and
// pixels as they were.
TEST_P(Oversize, RaisesInvalidBitmapSizeAndKeepsTheBitmap) {
    TBitmap b;
    b.SetPixelFormat(GetParam().pf);
    b.SetSize(2, 2);
    b.SetPixelColor(1, 1, RGB(255, 255, 255));
    EXPECT_EQ(kvtest::MessageOf<EInvalidGraphic>([&] { b.SetSize(GetParam().w, GetParam().h); }),
              "Invalid bitmap size");
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.GetPixelColor(1, 1), RGB(255, 255, 255));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Oversize,
    testing::Values(OversizeCase{pf32bit, 100000, 100000}, OversizeCase{pf24bit, 0x7FFFFFFF, 1},
                    OversizeCase{pfDevice, 0x20000000, 1}, OversizeCase{pf1bit, 0x7FFFFFFF, 16},
                    OversizeCase{pf8bit, 65536, 32768}, OversizeCase{pf24bit, -1, 5},
                    OversizeCase{pf24bit, 5, -1}),
    kvtest::PrintedName());

// Shrinking to 4 × 6 and then widening to 9 keeps the pixels with x < 4 and y < 5 at their old
// colours, read from index y × 7 + x of the 7-wide snapshot. Every pixel added is black.
TEST(BitmapResize, KeepsTheRemainingPixelsAndNewOnesAreBlack) {
    for (TPixelFormat pf : {pfDevice, pf1bit, pf4bit, pf8bit, pf16bit, pf24bit}) {
        SCOPED_TRACE(PixelFormatName(pf));
        TBitmap b;
        b.SetPixelFormat(pf);
        b.SetSize(7, 5);
        std::mt19937 rng(3);
        kvtest::FillRandom(b, rng);
        const std::vector<TColor> before = Colours(b);
        b.SetSize(4, 6);
        b.SetWidth(9);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_EQ(b.GetPixelColor(x, y), x < 4 && y < 5 ? before[size_t(y) * 7 + x] : 0u)
                    << x << "," << y;
    }
}

// Index 0 is red and black is index 2, so new pixels must take black's index rather than zero
// bytes.
TEST(BitmapResize, NewPixelsAreBlackEvenWhereIndexZeroIsNot) {
    const TPaletteEntry entries[3] = {{255, 0, 0, 0}, {9, 9, 9, 0}, {0, 0, 0, 0}};
    HPALETTE p = CreatePalette(entries, 3);
    TBitmap b;
    b.SetPixelFormat(pf4bit);
    b.SetPalette(p);
    DeleteObject(p);
    b.SetSize(3, 2);
    EXPECT_EQ(Colours(b), std::vector<TColor>(6, 0u));
}

// The palette is copied, so deleting the caller's handle leaves the entries readable. Setting the
// bitmap's own handle back keeps both entries, and setting null removes the palette.
TEST(BitmapPalette, SetStoresACopyAndReadGivesTheBitmapsOwn) {
    const TPaletteEntry entries[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    HPALETTE mine = CreatePalette(entries, 2);
    TBitmap b;
    b.SetPixelFormat(pf1bit);
    b.SetPalette(mine);
    DeleteObject(mine); // the bitmap must not depend on it
    ASSERT_NE(b.Palette(), nullptr);
    EXPECT_EQ(b.Palette()->entries, std::vector<TPaletteEntry>(entries, entries + 2));
    b.SetPalette(b.Palette()); // its own handle
    EXPECT_EQ(GetPaletteEntryCount(b.Palette()), 2);
    b.SetPalette(nullptr);
    EXPECT_EQ(b.Palette(), nullptr);
}

// Changing the palette of an 8-bit bitmap leaves the stored index 1 alone, so the pixel now reads
// as entry 1's colour.
TEST(BitmapPalette, OnAnIndexedBitmapIndicesStayAndColoursFollow) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(1, 1);
    b.ScanLine(0)[0] = 1;
    const TPaletteEntry entries[2] = {{0, 0, 0, 0}, {10, 20, 30, 0}};
    HPALETTE p = CreatePalette(entries, 2);
    b.SetPalette(p);
    DeleteObject(p);
    EXPECT_EQ(b.ScanLine(0)[0], 1);
    EXPECT_EQ(b.GetPixelColor(0, 0), RGB(10, 20, 30));
}

// Assign copies the format, rows and palette, with the palette in a distinct handle, so later
// changes to the source's rows and palette do not reach the copy. Assigning a monochrome device
// bitmap carries over both the device format and the monochrome flag.
TEST(BitmapAssign, CopyIsIndependentAndComplete) {
    TBitmap a;
    a.SetPixelFormat(pf4bit);
    a.SetSize(5, 3);
    std::mt19937 rng(8);
    kvtest::FillRandom(a, rng);
    TBitmap b;
    b.Assign(a);
    EXPECT_EQ(b.PixelFormat(), pf4bit);
    EXPECT_EQ(b.HandleType(), bmDIB);
    EXPECT_EQ(kvtest::RowBytes(b), kvtest::RowBytes(a));
    ASSERT_NE(b.Palette(), a.Palette());
    EXPECT_EQ(b.Palette()->entries, a.Palette()->entries);
    const std::vector<uint8_t> copy = kvtest::RowBytes(b);
    a.ScanLine(0)[0] ^= 0xFF;
    a.SetPalette(nullptr);
    EXPECT_EQ(kvtest::RowBytes(b), copy);
    EXPECT_NE(b.Palette(), nullptr);

    TBitmap mono;
    mono.SetSize(2, 2);
    mono.SetMonochrome(true);
    b.Assign(mono);
    EXPECT_TRUE(b.Monochrome());
    EXPECT_EQ(b.PixelFormat(), pfDevice);
}

// A graphic that only knows how to draw itself.
class Chequer : public TGraphic {
public:
    const char* ClassName() const override { return "TChequer"; }
    int32_t Width() const override { return 3; }
    int32_t Height() const override { return 2; }
    void SetWidth(int32_t) override {}
    void SetHeight(int32_t) override {}
    bool Empty() const override { return false; }
    // Paints red where x + y is odd and blue where it is even, so (0,0) is blue and (1,0) is red.
    void Draw(TCanvas& canvas, const TRect& r) const override {
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                canvas.SetPixel(x, y, (x + y) % 2 ? RGB(255, 0, 0) : RGB(0, 0, 255));
    }
    void SaveToStream(TStream&) const override {}
    void LoadFromStream(TStream&) override {}
};

// Hands every assignment back to the destination: the guard must stop it.
class Bouncer : public TPersistent {
public:
    const char* ClassName() const override { return "TBouncer"; }
    // Assign defers to the base, and AssignTo calls the destination's Assign with itself, so two
    // Bouncers would keep calling each other back and forth.
    void Assign(const TObject& source) override { TPersistent::Assign(source); }
    void AssignTo(TObject& dest) const override {
        if (auto* p = dynamic_cast<TPersistent*>(&dest))
            p->Assign(*this);
        else
            TPersistent::AssignTo(dest);
    }
};

class NotPersistent : public TObject {
public:
    const char* ClassName() const override { return "TThing"; }
};

// A TBitmap assigned from another graphic takes its 3 × 2 size and lets it draw, while keeping its
// own 24-bit format.
TEST(BitmapAssign, OtherGraphicsDrawThemselves) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(9, 9);
    b.Assign(Chequer());
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    EXPECT_EQ(b.GetPixelColor(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(b.GetPixelColor(1, 0), RGB(255, 0, 0));
}

TEST(BitmapAssign, NeitherSideCanDoItRaisesCannotAssign) {
    TBitmap b;
    EXPECT_EQ(kvtest::MessageOf<Exception>([&] { b.Assign(NotPersistent()); }),
              "Cannot assign TThing to TBitmap");
    EXPECT_EQ(kvtest::MessageOf<Exception>([&] { b.Assign(Bouncer()); }),
              "Cannot assign TBouncer to TBitmap");
    Bouncer one, two;
    EXPECT_THROW(one.Assign(two), Exception) << "a ping-pong ends";
    // Anything this throws is ignored; the call only has to come back rather than recurse without
    // end.
    try {
        Bouncer().AssignTo(b);
    } catch (...) {
    }
    TBitmap source;
    // The message names the source, then the destination, so AssignTo from a bitmap into a Bouncer
    // reports TBitmap first.
    EXPECT_EQ(kvtest::MessageOf<Exception>([&] { source.AssignTo(one); }),
              "Cannot assign TBitmap to TBouncer");
}

// FillRect clips to the 2 × 2 bitmap, SetPixel outside it is dropped, and Pixel outside it reads
// 0.
TEST(BitmapPixels, OutsideReadsZeroAndWritesAreIgnored) {
    TBitmap b;
    b.SetSize(2, 2);
    b.Canvas().FillRect(Rect(-5, -5, 10, 10), RGB(9, 8, 7));
    b.Canvas().SetPixel(2, 0, RGB(1, 1, 1));
    b.Canvas().SetPixel(-1, 0, RGB(1, 1, 1));
    EXPECT_EQ(b.Canvas().Pixel(1, 1), RGB(9, 8, 7));
    EXPECT_EQ(b.Canvas().Pixel(2, 0), 0u);
    EXPECT_EQ(b.Canvas().Pixel(0, -1), 0u);
}

// RGB(10, 20, 30) is stored as blue 30, green 20, red 10 in the first three bytes.
TEST(BitmapPixels, ThirtyTwoBitRowsAreBlueGreenRedX) {
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(1, 1);
    b.SetPixelColor(0, 0, RGB(10, 20, 30));
    const uint8_t* p = b.ScanLine(0);
    EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2]}), (std::vector<uint8_t>{30, 20, 10}));
}

} // namespace

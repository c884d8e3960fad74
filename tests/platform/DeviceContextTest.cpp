// Block copies, stretching, focus rectangles, the screen's context and metrics.
#include "TestSupport.h"
#include "support/ParamName.h"

#include <cstring>

using namespace plat;
using kvtest::Colours;

namespace {

// Gives each position of the 8 × 6 source its own colour (red from x, green from y, blue from x *
// y), so copying the wrong source pixel shows up as a wrong colour; for example, (3, 2) is RGB(13,
// 22, 6).
TColor SourceColour(int x, int y) {
    return RGB(uint8_t(10 + x), uint8_t(20 + y), uint8_t(x * y));
}

// Paints every pixel through SetPixelColor, so the colours read back later are ones the bitmap's
// format can hold.
void Paint(TBitmap& b, TColor (*colour)(int, int)) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            b.SetPixelColor(x, y, colour(x, y));
}

// ---- BitBlt clipping

struct BlitCase {
    // x, y, w and h place the block in the 10 × 9 destination; sx and sy give the source pixel
    // that lands on (x, y).
    const char* name;
    int x, y, w, h, sx, sy;
};
// Lets gtest print a case by its name in failure messages.
void PrintTo(const BlitCase& c, std::ostream* os) {
    *os << c.name;
}

class BitBltClipping : public testing::TestWithParam<BlitCase> {};

TEST_P(BitBltClipping, CopiesWhatLiesInsideBothSurfaces) {
    const BlitCase c = GetParam();
    TBitmap src, dst;
    src.SetPixelFormat(pf24bit);
    src.SetSize(8, 6);
    Paint(src, SourceColour);
    dst.SetSize(10, 9);
    // Every pixel starts as RGB(1, 2, 3). SourceColour never gives red below 10, so untouched
    // pixels are told apart from copied ones.
    dst.Canvas().FillRect(Rect(0, 0, 10, 9), RGB(1, 2, 3));
    ASSERT_TRUE(BitBlt(dst.Canvas().Handle(), c.x, c.y, c.w, c.h, src.Canvas().Handle(), c.sx, c.sy,
                       SRCCOPY));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 10; ++x) {
            // A destination pixel takes source (c.sx + x - c.x, c.sy + y - c.y). It changes only
            // if it lies in the block and that source pixel lies in the 8 × 6 source. For
            // "source_negative", (2, 2) maps to (-3, -1) and keeps RGB(1, 2, 3), while (5, 3) maps
            // to (0, 0).
            const int sx = c.sx + x - c.x, sy = c.sy + y - c.y;
            const bool copied = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h && sx >= 0 &&
                                sx < 8 && sy >= 0 && sy < 6;
            ASSERT_EQ(dst.GetPixelColor(x, y), copied ? SourceColour(sx, sy) : RGB(1, 2, 3))
                << x << "," << y;
        }
}

// "huge" uses a block far larger than both surfaces, with equal negative offsets, so source and
// destination coordinates coincide and exactly the source's 8 × 6 pixels are copied to the same
// places; "zero_size" and "nothing_overlaps" must change nothing.
INSTANTIATE_TEST_SUITE_P(Cases, BitBltClipping,
                         testing::Values(BlitCase{"inside", 1, 2, 4, 3, 2, 1},
                                         BlitCase{"whole", 0, 0, 8, 6, 0, 0},
                                         BlitCase{"past_dest_right_bottom", 7, 6, 8, 6, 0, 0},
                                         BlitCase{"dest_negative", -3, -2, 8, 6, 0, 0},
                                         BlitCase{"source_negative", 2, 2, 6, 5, -3, -1},
                                         BlitCase{"past_source", 0, 0, 10, 9, 4, 3},
                                         BlitCase{"nothing_overlaps", 20, 20, 5, 5, 0, 0},
                                         BlitCase{"zero_size", 1, 1, 0, 4, 0, 0},
                                         BlitCase{"huge", -5, -5, 0x7FFFFFF0, 0x7FFFFFF0, -5, -5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BitBltRules, OnlyCopiesAndConvertsBetweenFormats) {
    TBitmap src, dst;
    src.SetPixelFormat(pf24bit);
    src.SetSize(4, 4);
    Paint(src, SourceColour);
    dst.SetPixelFormat(pf8bit);
    dst.SetSize(4, 4);
    // A raster code other than SRCCOPY is refused with false, before SRCCOPY is tried.
    EXPECT_FALSE(
        BitBlt(dst.Canvas().Handle(), 0, 0, 4, 4, src.Canvas().Handle(), 0, 0, 0x00EE0086));
    ASSERT_TRUE(BitBlt(dst.Canvas().Handle(), 0, 0, 4, 4, src.Canvas().Handle(), 0, 0, SRCCOPY));
    // Each copied colour must come back as the halftone palette entry nearest to it, which is how
    // the 8-bit destination is expected to convert.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const TColor c = SourceColour(x, y);
            const int i =
                NearestPaletteIndex(HalftoneColors(), GetRValue(c), GetGValue(c), GetBValue(c));
            const TPaletteEntry e = HalftoneColors()[size_t(i)];
            EXPECT_EQ(dst.GetPixelColor(x, y), RGB(e.peRed, e.peGreen, e.peBlue));
        }
}

// ---- Drawing and stretching

TEST(Drawing, DrawPlacesAGraphicAtItsSizeAndCopyRectStretches) {
    TBitmap small, big;
    small.SetPixelFormat(pf24bit);
    small.SetSize(2, 2);
    Paint(small, SourceColour);
    big.SetSize(6, 6);
    // Draw places the 2 × 2 picture at its own size with its corner at (3, 1), covering columns 3
    // and 4 of rows 1 and 2; the pixels beside it keep the new bitmap's black.
    big.Canvas().Draw(3, 1, small);
    EXPECT_EQ(big.GetPixelColor(3, 1), SourceColour(0, 0));
    EXPECT_EQ(big.GetPixelColor(4, 2), SourceColour(1, 1));
    EXPECT_EQ(big.GetPixelColor(2, 1), 0u);
    EXPECT_EQ(big.GetPixelColor(5, 3), 0u);

    TBitmap stretched;
    stretched.SetSize(4, 6);
    // Stretching 2 × 2 to 4 × 6 takes the nearest source pixel: each column is repeated twice and
    // each row three times, so (3, 5) shows source (1, 1).
    stretched.Canvas().CopyRect(Rect(0, 0, 4, 6), small.Canvas(), Rect(0, 0, 2, 2));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(stretched.GetPixelColor(x, y), SourceColour(x / 2, y / 3));
}

struct DibSource {
    int bits;
    bool topDown;
};
void PrintTo(const DibSource& c, std::ostream* os) {
    *os << c.bits << (c.topDown ? " top-down" : "");
}

class StretchDib : public testing::TestWithParam<DibSource> {};

// A picture of 3 × 2 pixels with known colours, in each DIB layout, stretched
// to twice its size.
TEST_P(StretchDib, NearestPixelFromEveryLayout) {
    const DibSource c = GetParam();
    TBitmap picture;
    // Any bit count other than 1, 4, 8, 16 and 24 gives pf32bit.
    const TPixelFormat pf = c.bits == 1    ? pf1bit
                            : c.bits == 4  ? pf4bit
                            : c.bits == 8  ? pf8bit
                            : c.bits == 16 ? pf16bit
                            : c.bits == 24 ? pf24bit
                                           : pf32bit;
    picture.SetPixelFormat(pf);
    picture.SetSize(3, 2);
    // Seeding with the depth makes each layout's random picture repeatable.
    std::mt19937 rng(uint32_t(c.bits));
    kvtest::FillRandom(picture, rng);
    int32_t infoSize = 0, imageSize = 0;
    // Reports the sizes of the two buffers that GetDIB fills below.
    GetDIBSizes(picture, infoSize, imageSize);
    std::vector<uint8_t> info(static_cast<size_t>(infoSize)), bits(static_cast<size_t>(imageSize));
    ASSERT_TRUE(GetDIB(picture, nullptr, info.data(), bits.data()));
    // A negative biHeight marks rows stored from the top. Swapping the two rows keeps the
    // described picture the same, so the stretch passes only if it reads the rows in that order.
    if (c.topDown) {
        BITMAPINFOHEADER h;
        std::memcpy(&h, info.data(), sizeof h);
        h.biHeight = -h.biHeight;
        std::memcpy(info.data(), &h, sizeof h);
        // With two rows, half the image size is one row's stride, padding included.
        const size_t stride = size_t(imageSize / 2);
        std::swap_ranges(bits.begin(), bits.begin() + long(stride), bits.begin() + long(stride));
    }
    TBitmap dst;
    dst.SetSize(6, 4);
    // The expected return of 2 equals the source's height in rows; each source pixel must become a
    // 2 × 2 block.
    EXPECT_EQ(StretchDIBits(dst.Canvas().Handle(), 0, 0, 6, 4, 0, 0, 3, 2, bits.data(),
                            reinterpret_cast<const BITMAPINFOHEADER*>(info.data()), DIB_RGB_COLORS,
                            SRCCOPY),
              2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(dst.GetPixelColor(x, y), picture.GetPixelColor(x / 2, y / 2))
                << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Layouts, StretchDib,
                         testing::Values(DibSource{1, false}, DibSource{4, false},
                                         DibSource{8, false}, DibSource{16, false},
                                         DibSource{24, false}, DibSource{32, false},
                                         DibSource{8, true}, DibSource{24, true}),
                         [](const auto& info) {
                             return std::to_string(info.param.bits) +
                                    (info.param.topDown ? "_topdown" : "");
                         });

// A fresh context starts in COLORONCOLOR, and each accepted mode returns the one before it. Modes
// 0 and 5 are refused with 0 and leave the mode unchanged, which the last call shows by getting
// BLACKONWHITE back.
TEST(StretchModes, KnownModesAreAcceptedAndReturnThePrevious) {
    TBitmap b;
    HDC dc = b.Canvas().Handle();
    EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), COLORONCOLOR);
    EXPECT_EQ(SetStretchBltMode(dc, BLACKONWHITE), HALFTONE);
    EXPECT_EQ(SetStretchBltMode(dc, 0), 0);
    EXPECT_EQ(SetStretchBltMode(dc, 5), 0);
    EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), BLACKONWHITE);
}

// ---- Focus rectangles

struct FocusCase {
    TPixelFormat pf;
    TRect rect;
};
void PrintTo(const FocusCase& c, std::ostream* os) {
    *os << PixelFormatName(c.pf) << " " << c.rect.Left << "," << c.rect.Top << "-" << c.rect.Right
        << "," << c.rect.Bottom;
}

class FocusRect : public testing::TestWithParam<FocusCase> {};

// A second DrawFocusRect must undo the first, so the final check compares raw row bytes rather
// than colours; off the frame, no colour may change even once.
TEST_P(FocusRect, DrawnTwiceRestoresEveryPixelAndTouchesOnlyTheFrame) {
    const FocusCase c = GetParam();
    TBitmap b;
    b.SetPixelFormat(c.pf);
    b.SetSize(9, 7);
    std::mt19937 rng(5);
    kvtest::FillRandom(b, rng);
    const std::vector<uint8_t> before = kvtest::RowBytes(b);
    const std::vector<TColor> colours = Colours(b);
    DrawFocusRect(b.Canvas().Handle(), c.rect);
    const std::vector<TColor> once = Colours(b);
    const TRect r = c.rect;
    bool anyChanged = false;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            // A pixel is on the frame when it lies in the rectangle and on its first or last
            // column or row; an empty rectangle has no frame.
            const bool onFrame =
                r.Width() > 0 && r.Height() > 0 && x >= r.Left && x < r.Right && y >= r.Top &&
                y < r.Bottom &&
                (x == r.Left || x == r.Right - 1 || y == r.Top || y == r.Bottom - 1);
            const size_t i = size_t(y) * 9 + x;
            if (!onFrame) {
                ASSERT_EQ(once[i], colours[i]) << "off the frame " << x << "," << y;
            }
            anyChanged = anyChanged || once[i] != colours[i];
        }
    // Some pixel must change exactly when part of a non-empty frame falls on the 9 × 7 bitmap. For
    // Rect(-3, -2, 5, 4), only its right column and bottom row land on it, while Rect(3, 3, 3, 6)
    // has no width and changes nothing.
    EXPECT_EQ(anyChanged, r.Width() > 0 && r.Height() > 0 && r.Right > 0 && r.Bottom > 0);
    DrawFocusRect(b.Canvas().Handle(), c.rect);
    EXPECT_EQ(kvtest::RowBytes(b), before);
}

// Eight pixel formats times five rectangles give 40 cases: a frame inside the bitmap, a single
// row, a single column, one partly off the top-left, and one of zero width.
std::vector<FocusCase> FocusCases() {
    std::vector<FocusCase> cases;
    for (TPixelFormat pf : {pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit})
        for (TRect r : {Rect(1, 1, 8, 6), Rect(2, 3, 7, 4), Rect(4, 1, 5, 6), Rect(-3, -2, 5, 4),
                        Rect(3, 3, 3, 6)})
            cases.push_back({pf, r});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, FocusRect, testing::ValuesIn(FocusCases()), kvtest::PrintedName());

// ---- The screen

TEST(ScreenContext, ReadsTheScreenAndKeepsWhatIsDrawnOnIt) {
    // While the guard lives, GetDC(nullptr) reaches the 32-bit screen it holds, as the reads below
    // expect.
    kvtest::ScreenGuard guard(kvtest::ScreenOf(32));
    // Every pixel tells where it is: blue = x, green = y (low bytes), red 7.
    const TScreenDescription& d = guard.Screen().Description();
    std::vector<uint8_t> row(size_t(d.Width) * 4);
    for (int32_t y = 0; y < d.Height; ++y) {
        for (int32_t x = 0; x < d.Width; ++x) {
            uint8_t* p = &row[size_t(x) * 4];
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7, p[3] = 0;
        }
        // Screen rows take four bytes a pixel, in blue, green, red, unused order.
        guard.Screen().Write(0, y, d.Width, 1, row.data());
    }
    HDC screen = GetDC(nullptr);
    TBitmap grab;
    grab.SetSize(4, 3);
    // Grab pixel (2, 1) is screen (1917 + 2, 100 + 1), so red is 7, green is 101 and blue is the
    // low byte of 1919; grab column 3 is screen column 1920, past the edge, and reads back black.
    ASSERT_TRUE(BitBlt(grab.Canvas().Handle(), 0, 0, 4, 3, screen, 1917, 100, SRCCOPY));
    EXPECT_EQ(grab.GetPixelColor(2, 1), RGB(7, 101, uint8_t(1919)));
    EXPECT_EQ(grab.GetPixelColor(3, 1), 0u) << "off the screen: black";

    // The 40 × 30 area from (10, 10) contains the whole focus rectangle, so drawing the frame
    // changes it and the second drawing must restore it byte for byte.
    std::vector<uint8_t> before(40 * 30 * 4), after(before.size());
    screen->ReadPixels(10, 10, 40, 30, before.data());
    DrawFocusRect(screen, Rect(12, 12, 30, 25));
    screen->ReadPixels(10, 10, 40, 30, after.data());
    EXPECT_NE(after, before);
    DrawFocusRect(screen, Rect(12, 12, 30, 25));
    screen->ReadPixels(10, 10, 40, 30, after.data());
    EXPECT_EQ(after, before);
    // Every GetDC in these tests is paired with a ReleaseDC.
    ReleaseDC(nullptr, screen);
}

struct CapsCase {
    int bits;
    int sizePalette;
};

class ScreenMetrics : public testing::TestWithParam<CapsCase> {};

TEST_P(ScreenMetrics, ComeFromTheDescription) {
    TScreenDescription s = kvtest::ScreenOf(GetParam().bits);
    // The physical size sets the reported resolution: 1280 pixels over 338 mm and 1024 over 270 mm
    // are both reported as 96 pixels per inch.
    s.Width = 1280, s.Height = 1024, s.WidthMM = 338,
    s.HeightMM = 270; // 96.2 and 96.3 pixels per inch
    kvtest::ScreenGuard guard(s);
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1280);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 1024);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), GetParam().bits);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 338);
    EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), 270);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    // Only the 8-bit screen has a palette, of 256 entries.
    EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), GetParam().sizePalette);
    ReleaseDC(nullptr, dc);
}

INSTANTIATE_TEST_SUITE_P(Depths, ScreenMetrics,
                         testing::Values(CapsCase{32, 0}, CapsCase{16, 0}, CapsCase{8, 256}),
                         [](const auto& info) { return std::to_string(info.param.bits) + "bit"; });

// With no guard, the screen is 1920 × 1080 at 32 bits and 96 pixels per inch.
TEST(ScreenContext, DefaultVirtualScreen) {
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1920);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 1080);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    ReleaseDC(nullptr, dc);
}

TEST(SystemPalette, ColormapOnAnEightBitScreenNothingOnTrueColour) {
    std::vector<TPaletteEntry> colormap(256);
    for (int i = 0; i < 256; ++i)
        colormap[size_t(i)] = {uint8_t(i), uint8_t(255 - i), 9, 0};
    std::vector<TPaletteEntry> out(256, TPaletteEntry{1, 1, 1, 1});
    {
        kvtest::ScreenGuard guard(kvtest::ScreenOf(32));
        // A true-colour screen returns no entries and leaves the output as it was.
        EXPECT_EQ(GetSystemPaletteEntries(nullptr, 0, 256, out.data()), 0);
        EXPECT_EQ(out[5], (TPaletteEntry{1, 1, 1, 1}));
    }
    kvtest::ScreenGuard guard(kvtest::ScreenOf(8, colormap));
    // Asking for 10 entries from index 250 gives only the six that exist, 250 to 255, copied to
    // the start of the output.
    EXPECT_EQ(GetSystemPaletteEntries(nullptr, 250, 10, out.data()), 6);
    EXPECT_EQ(out[0], colormap[250]);
    EXPECT_EQ(GetSystemPaletteEntries(nullptr, 0, 256, out.data()), 256);
    EXPECT_EQ(out, colormap);
}

TEST(DeviceBitmaps, SixteenAndEightBitScreens) {
    std::vector<TPaletteEntry> colormap = {
        {0, 0, 0, 0}, {200, 10, 10, 0}, {10, 200, 10, 0}, {250, 250, 250, 0}};
    {
        kvtest::ScreenGuard guard(kvtest::ScreenOf(16));
        TBitmap b;
        b.SetSize(3, 1);
        EXPECT_EQ(b.BitsPerPixel(), 16);
        // RGB(0xFF, 0x84, 0x0F) packs as 5-6-5: red 0x1F << 11 is 0xF800, green 0x84 >> 2 is 0x21,
        // shifted to 0x420, and blue 0x0F >> 3 is 1, together 0xFC21, stored low byte first.
        b.SetPixelColor(0, 0, RGB(0xFF, 0x84, 0x0F));
        const uint8_t* row = b.ScanLine(0);
        EXPECT_EQ(row[0] | row[1] << 8, 0xF800 | (0x84 >> 2) << 5 | 0x0F >> 3) << "5-6-5";
    }
    kvtest::ScreenGuard guard(kvtest::ScreenOf(8, colormap));
    TBitmap b;
    b.SetSize(3, 1);
    EXPECT_EQ(b.BitsPerPixel(), 8);
    // Colours go to the nearest colormap entry: RGB(190, 30, 0) goes to index 1 (200, 10, 10) and
    // white to index 3 (250, 250, 250), and reading a pixel gives back the entry's colour.
    b.SetPixelColor(0, 0, RGB(190, 30, 0));
    b.SetPixelColor(1, 0, RGB(255, 255, 255));
    EXPECT_EQ(b.ScanLine(0)[0], 1);
    EXPECT_EQ(b.ScanLine(0)[1], 3);
    EXPECT_EQ(b.GetPixelColor(0, 0), RGB(200, 10, 10));
    // Turning the device bitmap into a DIB keeps 8 bits a pixel and the same colours.
    b.SetHandleType(bmDIB);
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(b.GetPixelColor(0, 0), RGB(200, 10, 10));
    EXPECT_EQ(b.GetPixelColor(1, 0), RGB(250, 250, 250));
}

TEST(HalftonePalette, IsANewCopyOfOurs) {
    HPALETTE p = CreateHalftonePalette(nullptr);
    ASSERT_NE(p, nullptr);
    // The new palette's entries must equal the halftone table, and DeleteObject frees it.
    EXPECT_EQ(p->entries, HalftoneColors());
    DeleteObject(p);
}

TEST(ColorTables, ReadFromTheContextOfAnIndexedBitmap) {
    TBitmap b;
    b.SetPixelFormat(pf4bit);
    RGBQUAD table[20];
    // A 4-bit bitmap's context returns at most its 16 table entries, however many are asked for; a
    // 24-bit one has no table and returns 0.
    EXPECT_EQ(GetDIBColorTable(b.Canvas().Handle(), 0, 20, table), 16);
    EXPECT_EQ(table[9].rgbRed, 255);
    EXPECT_EQ(table[9].rgbBlue, 0);
    b.SetPixelFormat(pf24bit);
    EXPECT_EQ(GetDIBColorTable(b.Canvas().Handle(), 0, 20, table), 0);
}

} // namespace

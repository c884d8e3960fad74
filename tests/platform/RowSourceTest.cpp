// A bitmap as rows, and the one conversion of row layouts: every pixel format
// (and the screen format of 8-, 16- and 32-bit screens, and monochrome) reads
// as the platform's own 24-bit conversion of the bitmap reads; each layout's
// bytes turn into each wanted layout's exactly.
#include "TestSupport.h"

#include "platform/core/BitmapRows.h"
#include "platform/core/Exceptions.h"
#include "platform/core/RowConversion.h"

#include <cstring>

using namespace plat;

namespace {

// The cases differ in format, screen depth and monochrome; inPlace says whether Row hands back the
// bitmap's own scanline rather than the scratch buffer.
struct TBitmapCase {
    const char* name;
    TPixelFormat format;
    int screenBits; // the screen's depth while the bitmap is made and read
    bool monochrome;
    bool inPlace; // the rows come as the bitmap stores them
};

// Screen16 is the one case whose rows are not served in place.
const TBitmapCase BitmapCases[] = {
    {"OneBit", pf1bit, 32, false, true},         {"FourBits", pf4bit, 32, false, true},
    {"EightBits", pf8bit, 32, false, true},      {"FifteenBits", pf15bit, 32, false, true},
    {"SixteenBits", pf16bit, 32, false, true},   {"TwentyFourBits", pf24bit, 32, false, true},
    {"ThirtyTwoBits", pf32bit, 32, false, true}, {"Screen32", pfDevice, 32, false, true},
    {"Screen16", pfDevice, 16, false, false},    {"Screen8", pfDevice, 8, false, true},
    {"Monochrome", pfDevice, 32, true, true},
};

class BitmapRowsTest : public testing::TestWithParam<TBitmapCase> {};

TEST_P(BitmapRowsTest, ReadAsThePlatformsTwentyFourBitCopy) {
    const TBitmapCase& c = GetParam();
    std::vector<TPaletteEntry> colormap;
    // This is a 256-entry screen colormap whose entries vary with i (i * 7 and i * 3 wrap modulo
    // 256), so a wrong index shows as a wrong colour.
    for (int i = 0; i < 256; ++i)
        colormap.push_back(TPaletteEntry{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0});
    kvtest::ScreenGuard screen(kvtest::ScreenOf(c.screenBits, colormap));
    std::mt19937 rng(7);
    TBitmap bitmap;
    bitmap.SetPixelFormat(c.format);
    if (c.monochrome) bitmap.SetMonochrome(true);
    bitmap.SetSize(53, 9); // odd widths: rows end inside a byte and need padding
    // An 8-bit bitmap gets 256 random colours in place of its default table, so each index must be
    // looked up in the bitmap's own palette.
    if (c.format == pf8bit) {
        std::vector<TPaletteEntry> palette;
        for (int i = 0; i < 256; ++i)
            palette.push_back(TPaletteEntry{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0});
        bitmap.SetPaletteColors(palette);
    }
    kvtest::FillRandom(bitmap, rng);

    TBitmap copy;
    // The copy, converted by the platform's own pf24bit conversion, is the reference that every
    // reader below must match byte for byte.
    copy.Assign(bitmap);
    copy.SetPixelFormat(pf24bit);

    TBitmapRows rows(bitmap);
    ASSERT_EQ(rows.Width(), 53);
    ASSERT_EQ(rows.Height(), 9);
    // Scratch holds one row of the source's layout at the 53-pixel width, and Row may fill it when
    // it cannot answer in place.
    std::vector<uint8_t> scratch(rows.Layout().RowBytes(53));
    for (int32_t y = 0; y < 9; ++y) {
        const uint8_t* row = rows.Row(y, scratch.data());
        EXPECT_EQ(row == bitmap.ScanLine(y), c.inPlace) << "row " << y;
    }
    TRowReader bgr(rows, TWantedRows::Bgr24);
    TRowReader rgb(rows, TWantedRows::Rgb24);
    TRowReader bgrx(rows, TWantedRows::Bgrx32);
    // Rows are read from the last up to the first, so a reader that assumed top-down order would
    // be caught.
    for (int32_t y = 8; y >= 0; --y) {
        const uint8_t* expected = copy.ScanLine(y);
        // Only the 53 × 3 pixel bytes are compared, which leaves the copy's row padding out.
        ASSERT_EQ(std::memcmp(bgr.Row(y), expected, 53 * 3), 0) << "row " << y;
        const uint8_t* r = rgb.Row(y);
        const uint8_t* x = bgrx.Row(y);
        for (int32_t i = 0; i < 53; ++i) {
            // Rgb24 swaps bytes 0 and 2 of each reference pixel; Bgrx32 must match its first three
            // bytes, and its fourth is not checked here.
            ASSERT_EQ(r[3 * i], expected[3 * i + 2]) << "row " << y << ", pixel " << i;
            ASSERT_EQ(r[3 * i + 1], expected[3 * i + 1]);
            ASSERT_EQ(r[3 * i + 2], expected[3 * i]);
            ASSERT_EQ(std::memcmp(x + 4 * i, expected + 3 * i, 3), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BitmapRowsTest, testing::ValuesIn(BitmapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows held in memory in any layout.
class TRowsInMemory : public IRowSource {
public:
    TRowsInMemory(TRowLayout layout, int32_t width, std::vector<uint8_t> row)
        : layout_(std::move(layout)), width_(width), row_(std::move(row)) {}
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return 1; }
    const TRowLayout& Layout() const override { return layout_; }
    // Whatever y is, the single stored row is copied into scratch, which must hold row_.size()
    // bytes, and scratch is returned, so this source is never read in place.
    const uint8_t* Row(int32_t, uint8_t* scratch) override {
        std::memcpy(scratch, row_.data(), row_.size());
        return scratch;
    }

private:
    TRowLayout layout_;
    int32_t width_;
    std::vector<uint8_t> row_;
};

TRowLayout LayoutOf(TRowOrder order, int bits, std::vector<TPaletteEntry> palette = {}) {
    TRowLayout layout;
    layout.Order = order;
    layout.Bits = bits;
    layout.Palette = std::move(palette);
    return layout;
}

struct TLayoutCase {
    const char* name;
    TRowLayout layout;
    int32_t width;
    std::vector<uint8_t> row;
    std::vector<uint8_t> bgrx; // the pixels as B, G, R, x
};

const std::vector<TPaletteEntry> Three = {
    {10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}}; // red, green, blue

// Pixels are packed from the high bits: 0xA0 = 1010 0000 gives grey white, black, white; 0x40
// gives indices 0 then 1; 0x21 0x90 gives nibbles 2, 1, 9. Rgb bytes 1, 2, 3 become B 3, G 2, R 1,
// and where 24 bits are read as 32 the fourth byte is 0.
const TLayoutCase LayoutCases[] = {
    {"GreyOneBit",
     LayoutOf(TRowOrder::Grey, 1),
     3,
     {0xA0},
     {255, 255, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0}},
    {"GreyEightBits", LayoutOf(TRowOrder::Grey, 8), 2, {7, 200}, {7, 7, 7, 0, 200, 200, 200, 0}},
    {"IndexedOneBit",
     LayoutOf(TRowOrder::Indexed, 1, Three),
     2,
     {0x40},
     {30, 20, 10, 0, 60, 50, 40, 0}},
    // An index past the palette is black.
    {"IndexedFourBits",
     LayoutOf(TRowOrder::Indexed, 4, Three),
     3,
     {0x21, 0x90},
     {90, 80, 70, 0, 60, 50, 40, 0, 0, 0, 0, 0}},
    {"IndexedEightBits",
     LayoutOf(TRowOrder::Indexed, 8, Three),
     2,
     {2, 0},
     {90, 80, 70, 0, 30, 20, 10, 0}},
    {"Rgb", LayoutOf(TRowOrder::Rgb, 24), 2, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 0, 6, 5, 4, 0}},
    {"Bgr", LayoutOf(TRowOrder::Bgr, 24), 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 0, 4, 5, 6, 0}},
    // The fourth byte goes along where 32 bits are wanted.
    {"Bgrx", LayoutOf(TRowOrder::Bgr, 32), 2, {1, 2, 3, 9, 4, 5, 6, 8}, {1, 2, 3, 9, 4, 5, 6, 8}},
    // 0x7FFF: every channel full; 0x0421: 1 in each, widened to 8.
    {"Bgr555",
     LayoutOf(TRowOrder::Bgr555, 16),
     2,
     {0xFF, 0x7F, 0x21, 0x04},
     {255, 255, 255, 0, 8, 8, 8, 0}},
    // 0x0841: blue 1 (8), green 2 (8), red 1 (8); 0xF800: red alone.
    {"Bgr565",
     LayoutOf(TRowOrder::Bgr565, 16),
     2,
     {0x41, 0x08, 0x00, 0xF8},
     {8, 8, 8, 0, 0, 0, 255, 0}},
};

class RowLayoutTest : public testing::TestWithParam<TLayoutCase> {};

TEST_P(RowLayoutTest, EveryWantedLayoutHasTheSamePixels) {
    const TLayoutCase& c = GetParam();
    TRowsInMemory rows(c.layout, c.width, c.row);
    const size_t n = size_t(c.width);
    std::vector<uint8_t> bgr, rgb;
    // The 24-bit expectations are the bgrx bytes without the fourth byte, kept in the same order
    // for BGR and reversed for RGB.
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = c.bgrx.data() + 4 * i;
        bgr.insert(bgr.end(), {p[0], p[1], p[2]});
        rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
    TRowReader toBgrx(rows, TWantedRows::Bgrx32);
    EXPECT_EQ(std::vector<uint8_t>(toBgrx.Row(0), toBgrx.Row(0) + 4 * n), c.bgrx);
    TRowReader toBgr(rows, TWantedRows::Bgr24);
    EXPECT_EQ(std::vector<uint8_t>(toBgr.Row(0), toBgr.Row(0) + 3 * n), bgr);
    TRowReader toRgb(rows, TWantedRows::Rgb24);
    EXPECT_EQ(std::vector<uint8_t>(toRgb.Row(0), toRgb.Row(0) + 3 * n), rgb);
    // Into the caller's buffer where a conversion is needed.
    std::vector<uint8_t> into(3 * n);
    const uint8_t* row = toRgb.RowInto(0, into.data());
    EXPECT_EQ(std::vector<uint8_t>(row, row + 3 * n), rgb);
    // Only an Rgb source already has the Rgb24 layout, so only there is a pointer other than into
    // returned.
    EXPECT_EQ(row == into.data(), c.layout.Order != TRowOrder::Rgb);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RowLayoutTest, testing::ValuesIn(LayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RowLayout, DepthsNoProducerMakesAreRefused) {
    // Each of these order and depth pairs is refused by TRowReader's constructor; the 4-byte row
    // is enough for one pixel at any of these depths.
    const TRowLayout wrong[] = {LayoutOf(TRowOrder::Indexed, 2), LayoutOf(TRowOrder::Grey, 16),
                                LayoutOf(TRowOrder::Bgr, 16), LayoutOf(TRowOrder::Rgb, 32),
                                LayoutOf(TRowOrder::Bgr565, 24)};
    for (const TRowLayout& layout : wrong) {
        TRowsInMemory rows(layout, 1, {0, 0, 0, 0});
        EXPECT_THROW(TRowReader(rows, TWantedRows::Bgr24), Exception);
    }
}

struct TGreyCase {
    const char* name;
    TRowLayout layout;
    std::vector<uint8_t> row;
    bool grey;
};

// ColourPalette is not grey because its entry 0, (10, 20, 30), is a colour, though both pixels use
// it. LastPixelColour differs only in its last byte, so every pixel must be checked.
// FourthByteIsNotColour shows that the fourth byte of 32-bit Bgr is ignored.
const TGreyCase GreyCases[] = {
    {"GreyLayout", LayoutOf(TRowOrder::Grey, 8), {1, 2}, true},
    {"GreyPalette", LayoutOf(TRowOrder::Indexed, 8, {{5, 5, 5, 0}, {9, 9, 9, 0}}), {0, 1}, true},
    {"ColourPalette", LayoutOf(TRowOrder::Indexed, 8, Three), {0, 0}, false},
    {"GreyPixels", LayoutOf(TRowOrder::Rgb, 24), {4, 4, 4, 6, 6, 6}, true},
    {"LastPixelColour", LayoutOf(TRowOrder::Rgb, 24), {4, 4, 4, 6, 6, 7}, false},
    {"FourthByteIsNotColour", LayoutOf(TRowOrder::Bgr, 32), {4, 4, 4, 1, 6, 6, 6, 2}, true},
};

class RowsAreGreyTest : public testing::TestWithParam<TGreyCase> {};

TEST_P(RowsAreGreyTest, SaysWhetherEveryPixelIsGrey) {
    const TGreyCase& c = GetParam();
    // TRowsInMemory gives width 2 and height 1, so each case's row holds exactly two pixels.
    TRowsInMemory rows(c.layout, 2, c.row);
    EXPECT_EQ(RowsAreGrey(rows), c.grey);
}

INSTANTIATE_TEST_SUITE_P(Rows, RowsAreGreyTest, testing::ValuesIn(GreyCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

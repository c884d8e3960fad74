// Setting the pixel format converts the pixels: every pair of formats, the
// expected colour of each pixel computed here from the source colour.
#include "TestSupport.h"

#include "platform/core/Exceptions.h"

using namespace plat;
using kvtest::Colours;

namespace {

// There are eight formats, so AllPairs makes 64 plain pairs of them plus 8 cases from a
// custom-palette 8-bit source, 72 in all.
const TPixelFormat allFormats[] = {pfDevice, pf1bit,  pf4bit,  pf8bit,
                                   pf15bit,  pf16bit, pf24bit, pf32bit};

bool Indexed(TPixelFormat pf) {
    return pf == pf1bit || pf == pf4bit || pf == pf8bit;
}
// Bits is 0 for formats that are not indexed; it is only used below after Indexed has been
// checked.
int Bits(TPixelFormat pf) {
    return pf == pf1bit ? 1 : pf == pf4bit ? 4 : pf == pf8bit ? 8 : 0;
}

// This is called only for indexed formats: 1 bit gets black and white, 4 bits the 16 VGA colours,
// and 8 bits the 256 halftone colours.
std::vector<TPaletteEntry> DefaultTable(TPixelFormat pf) {
    if (pf == pf1bit) return {{0, 0, 0, 0}, {255, 255, 255, 0}};
    return pf == pf4bit ? VgaColors16() : HalftoneColors();
}

// Brute-force nearest: smallest squared distance, first of equals.
TColor Nearest(const std::vector<TPaletteEntry>& table, TColor c) {
    // A best of -1 marks that no entry has been measured yet; the strict < keeps the first of
    // equally near entries, as NearestPaletteIndex does.
    long best = -1;
    TColor result = 0;
    for (const TPaletteEntry& e : table) {
        const long dr = e.peRed - GetRValue(c), dg = e.peGreen - GetGValue(c),
                   db = e.peBlue - GetBValue(c);
        const long d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < best) best = d, result = RGB(e.peRed, e.peGreen, e.peBlue);
    }
    return result;
}

// 5 or 6 top bits kept, then widened by repeating them.
uint8_t Keep(uint8_t v, int bits) {
    // For 5 bits and v = 200: top = 25 and widened = 200, then shift -2 ORs in 25 >> 2 = 6, giving
    // 206. For 6 bits, top = 50 and 50 >> 4 = 3 give 203.
    const int top = v >> (8 - bits);
    int widened = top << (8 - bits);
    for (int shift = 8 - 2 * bits; shift > -bits; shift -= bits)
        widened |= shift >= 0 ? top << shift : top >> -shift;
    return uint8_t(widened);
}

TColor Expected(TPixelFormat to, const std::vector<TPaletteEntry>& table, TColor c) {
    // The table is empty unless to is indexed, and only the indexed branch reads it.
    if (Indexed(to)) return Nearest(table, c);
    if (to == pf15bit)
        return RGB(Keep(GetRValue(c), 5), Keep(GetGValue(c), 5), Keep(GetBValue(c), 5));
    if (to == pf16bit)
        return RGB(Keep(GetRValue(c), 5), Keep(GetGValue(c), 6), Keep(GetBValue(c), 5));
    return c; // 24 bits, 32 bits and the 32-bit screen hold every colour
}

struct ConversionCase {
    TPixelFormat from;
    TPixelFormat to;
    bool customPalette; // the source carries a 16-entry palette of its own
};

// The _custom suffix keeps the custom-palette cases apart from the plain pf8bit pairs whose
// formats they share.
std::string Name(const testing::TestParamInfo<ConversionCase>& info) {
    return std::string(PixelFormatName(info.param.from)) + "_to_" + PixelFormatName(info.param.to) +
           (info.param.customPalette ? "_custom" : "");
}

std::vector<ConversionCase> AllPairs() {
    std::vector<ConversionCase> cases;
    for (TPixelFormat from : allFormats)
        for (TPixelFormat to : allFormats)
            cases.push_back({from, to, false});
    for (TPixelFormat to : allFormats)
        cases.push_back({pf8bit, to, true});
    return cases;
}

std::vector<TPaletteEntry> CustomPalette(std::mt19937& rng) {
    std::vector<TPaletteEntry> p(16);
    for (auto& e : p)
        e = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
    p[3] = p[1]; // a duplicate colour: indices must survive where there is room
    return p;
}

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, EveryPixelGetsTheExpectedColourAndSizeStays) {
    const ConversionCase c = GetParam();
    // The seed depends on from and to only, so a custom case shares its pair's seed but draws its
    // palette first; the trace prints the seed so a failure can be replayed.
    const uint32_t seed = 1000 + 16 * c.from + c.to;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TBitmap b;
    b.SetPixelFormat(c.from);
    std::vector<TPaletteEntry> custom;
    if (c.customPalette) {
        custom = CustomPalette(rng);
        HPALETTE p = CreatePalette(custom.data(), int(custom.size()));
        // The handle is deleted at once, and later checks read b.Palette() for the custom colours,
        // so the bitmap must keep its own copy.
        b.SetPalette(p);
        DeleteObject(p);
    }
    b.SetSize(7, 5);
    kvtest::FillRandom(b, rng);
    const std::vector<TColor> before = Colours(b);
    const std::vector<uint8_t> indicesBefore = kvtest::RowBytes(b);

    b.SetPixelFormat(c.to);
    EXPECT_EQ(b.PixelFormat(), c.to);
    // Only pfDevice is held as a device-dependent bitmap; every other format is a DIB.
    EXPECT_EQ(b.HandleType(), c.to == pfDevice ? bmDDB : bmDIB);
    ASSERT_EQ(b.Width(), 7);
    ASSERT_EQ(b.Height(), 5);

    std::vector<TPaletteEntry> table;
    if (Indexed(c.to)) {
        // The source's palette when it has one (trimmed to what the depth can
        // index), else the default table of the depth, which the bitmap keeps.
        table = c.customPalette   ? custom
                : Indexed(c.from) ? DefaultTable(c.from)
                                  : DefaultTable(c.to);
        // As examples of trimming, pf8bit to pf4bit keeps the first 16 halftone entries and pf4bit
        // to pf1bit keeps the first 2 VGA colours; a custom palette's 16 entries are cut only for
        // pf1bit.
        if (table.size() > (1u << Bits(c.to))) table.resize(1u << Bits(c.to));
        ASSERT_NE(b.Palette(), nullptr);
        EXPECT_EQ(b.Palette()->entries, table);
    }
    const std::vector<TColor> after = Colours(b);
    for (size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], Expected(c.to, table, before[i])) << "pixel " << i;

    // Only pf8bit passes Bits >= 8, and its 256 slots hold all 16 custom entries, so each index
    // must stay as it was. A nearest-colour search would instead send pixels at index 3 to index
    // 1.
    if (c.customPalette && Indexed(c.to) && Bits(c.to) >= 8) {
        EXPECT_EQ(kvtest::RowBytes(b), indicesBefore) << "indices kept, duplicates included";
    }
}

INSTANTIATE_TEST_SUITE_P(AllPairs, Conversion, testing::ValuesIn(AllPairs()), Name);

// Full colour holds every colour of every format, so going there and back is
// exact (an indexed bitmap finds each of its palette colours again).
class RoundTrip : public testing::TestWithParam<ConversionCase> {};

TEST_P(RoundTrip, ThroughFullColourAndBackKeepsEveryColour) {
    const ConversionCase c = GetParam();
    std::mt19937 rng(77 + c.from);
    TBitmap b;
    b.SetPixelFormat(c.from);
    b.SetSize(9, 4);
    kvtest::FillRandom(b, rng);
    const std::vector<TColor> before = Colours(b);
    b.SetPixelFormat(c.to);
    b.SetPixelFormat(c.from);
    EXPECT_EQ(Colours(b), before);
}

// Here the to field holds the full-colour format passed through: 8 sources by 3 stops, 24 cases.
std::vector<ConversionCase> FullColourTrips() {
    std::vector<ConversionCase> cases;
    for (TPixelFormat from : allFormats)
        for (TPixelFormat via : {pfDevice, pf24bit, pf32bit})
            cases.push_back({from, via, false});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, RoundTrip, testing::ValuesIn(FullColourTrips()), Name);

TEST(ConversionRules, CustomFormatIsRefused) {
    TBitmap b;
    EXPECT_THROW(b.SetPixelFormat(pfCustom), EInvalidGraphic);
}

// No size is set, so the default palette is given even with no pixels; only pf1bit counts as
// monochrome.
TEST(ConversionRules, EmptyIndexedBitmapGetsTheDefaultPalette) {
    for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit}) {
        TBitmap b;
        b.SetPixelFormat(pf);
        ASSERT_NE(b.Palette(), nullptr) << PixelFormatName(pf);
        EXPECT_EQ(b.Palette()->entries, DefaultTable(pf));
        EXPECT_EQ(b.Monochrome(), pf == pf1bit);
    }
}

// The first pixel becomes white, the second black, and the third, never set, reads black;
// switching monochrome off gives back a 32-bit device bitmap.
TEST(ConversionRules, MonochromeDeviceBitmapIsOneBitBlackAndWhite) {
    TBitmap b;
    b.SetSize(3, 1);
    b.SetPixelColor(0, 0, RGB(250, 240, 230));
    b.SetPixelColor(1, 0, RGB(20, 40, 10));
    b.SetMonochrome(true);
    EXPECT_TRUE(b.Monochrome());
    EXPECT_EQ(b.PixelFormat(), pfDevice);
    EXPECT_EQ(b.BitsPerPixel(), 1);
    EXPECT_EQ(Colours(b), (std::vector<TColor>{RGB(255, 255, 255), 0, 0}));
    b.SetMonochrome(false);
    EXPECT_FALSE(b.Monochrome());
    EXPECT_EQ(b.BitsPerPixel(), 32);
}

// Choosing DIB turns the device bitmap into pf32bit and choosing DDB turns it back to pfDevice,
// with the pixel's colour kept both ways.
TEST(ConversionRules, HandleTypeFollowsTheFormat) {
    TBitmap b;
    b.SetSize(2, 2);
    b.SetPixelColor(1, 1, RGB(1, 2, 3));
    b.SetHandleType(bmDIB);
    EXPECT_EQ(b.PixelFormat(), pf32bit);
    EXPECT_EQ(b.GetPixelColor(1, 1), RGB(1, 2, 3));
    b.SetHandleType(bmDDB);
    EXPECT_EQ(b.PixelFormat(), pfDevice);
    EXPECT_EQ(b.GetPixelColor(1, 1), RGB(1, 2, 3));
}

} // namespace

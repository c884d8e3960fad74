// Palette objects and the fixed tables.
#include "platform/core/Palette.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

using namespace plat;

namespace {

// Counts of 0 and 257 are refused, so a palette holds 1 to 256 entries; q is read only after p is
// deleted, so the copy must outlive its source.
TEST(PaletteObjects, CreateCopyReadDelete) {
    const TPaletteEntry entries[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    EXPECT_EQ(CreatePalette(entries, 0), nullptr);
    EXPECT_EQ(CreatePalette(entries, 257), nullptr);
    HPALETTE p = CreatePalette(entries, 3);
    HPALETTE q = CopyPalette(p);
    DeleteObject(p);
    EXPECT_EQ(GetPaletteEntryCount(q), 3);
    TPaletteEntry out[4] = {};
    // Reading 4 entries from index 1 of a 3-entry palette is clipped to the 2 that exist, indices
    // 1 and 2, and the count actually copied is returned.
    EXPECT_EQ(GetPaletteEntries(q, 1, 4, out), 2);
    EXPECT_EQ(out[0], entries[1]);
    EXPECT_EQ(out[1], entries[2]);
    EXPECT_EQ(GetPaletteEntries(q, 3, 1, out), 0);
    // With a null buffer the call answers the palette's size, 3, rather than a count of copied
    // entries.
    EXPECT_EQ(GetPaletteEntries(q, 0, 0, nullptr), 3);
    // Null handles are tolerated: copying gives null, counting gives 0, and deleting does nothing
    // visible.
    EXPECT_EQ(CopyPalette(nullptr), nullptr);
    EXPECT_EQ(GetPaletteEntryCount(nullptr), 0);
    DeleteObject(q);
    DeleteObject(nullptr);
}

TEST(StockPalettes, DefaultHasTheTwentySystemColours) {
    HPALETTE stock = DefaultPalette();
    ASSERT_EQ(GetPaletteEntryCount(stock), 20);
    // DefaultPalette is called again below and its entries are read, so deleting the stock handle
    // must leave it intact.
    DeleteObject(stock); // the platform's own: survives
    const auto& e = DefaultPalette()->entries;
    EXPECT_EQ(e[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(e[1], (TPaletteEntry{128, 0, 0, 0}));
    EXPECT_EQ(e[7], (TPaletteEntry{192, 192, 192, 0}));
    EXPECT_EQ(e[8], (TPaletteEntry{192, 220, 192, 0}));
    EXPECT_EQ(e[9], (TPaletteEntry{166, 202, 240, 0}));
    EXPECT_EQ(e[10], (TPaletteEntry{255, 251, 240, 0}));
    EXPECT_EQ(e[11], (TPaletteEntry{160, 160, 164, 0}));
    EXPECT_EQ(e[12], (TPaletteEntry{128, 128, 128, 0}));
    EXPECT_EQ(e[19], (TPaletteEntry{255, 255, 255, 0}));
    EXPECT_EQ(e, SystemColors20());
}

TEST(StockPalettes, HalftoneHoldsTheSystemColoursTheCubeAndAFineGreyRamp) {
    const auto& h = HalftoneColors();
    ASSERT_EQ(h.size(), 256u);
    const auto& system = SystemColors20();
    EXPECT_TRUE(std::equal(system.begin(), system.begin() + 10, h.begin()));
    // The last ten system colours fill indices 246 to 255, since 246 + 10 = 256.
    EXPECT_TRUE(std::equal(system.begin() + 10, system.end(), h.begin() + 246));
    std::set<std::tuple<int, int, int>> colours;
    for (const auto& e : h)
        colours.insert({e.peRed, e.peGreen, e.peBlue});
    // Steps of 51 visit 0, 51, 102, 153, 204 and 255, so all 216 colours of the six-level cube
    // must appear.
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 51)
            for (int b = 0; b < 256; b += 51)
                EXPECT_TRUE(colours.count({r, g, b})) << r << "," << g << "," << b;
    // Every grey level lies within 6 of a grey entry.
    for (int v = 0; v < 256; ++v) {
        // 256 is above any reachable distance, so a table without grey entries would leave best at
        // 256 and fail.
        int best = 256;
        for (const auto& e : h)
            if (e.peRed == e.peGreen && e.peGreen == e.peBlue)
                best = std::min(best, std::abs(e.peRed - v));
        EXPECT_LE(best, 6) << v;
    }
}

TEST(StockPalettes, VgaColours) {
    const auto& v = VgaColors16();
    ASSERT_EQ(v.size(), 16u);
    EXPECT_EQ(v[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(v[7], (TPaletteEntry{192, 192, 192, 0}));
    EXPECT_EQ(v[8], (TPaletteEntry{128, 128, 128, 0}));
    EXPECT_EQ(v[15], (TPaletteEntry{255, 255, 255, 0}));
}

TEST(Nearest, SmallestSquaredDistanceFirstOfEquals) {
    const std::vector<TPaletteEntry> p = {
        {100, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 200, 0, 0}};
    // Squared distances from (0,0,0) are 10000, 0, 0 and 40000, and the tie between indices 1 and
    // 2 goes to 1. At (50,0,0) indices 0 and 1 tie at 2500; at (49,0,0) index 1 wins, 2401 against
    // 2601.
    EXPECT_EQ(NearestPaletteIndex(p, 0, 0, 0), 1) << "a duplicate: the first";
    EXPECT_EQ(NearestPaletteIndex(p, 50, 0, 0), 0) << "2500 against 2500: the first";
    EXPECT_EQ(NearestPaletteIndex(p, 49, 0, 0), 1);
    // |90| < 3 × 40, but 90² > 3 × 40²: squared distance picks the grey.
    EXPECT_EQ(NearestPaletteIndex({{90, 0, 0, 0}, {40, 40, 40, 0}}, 0, 0, 0), 1);
}

} // namespace

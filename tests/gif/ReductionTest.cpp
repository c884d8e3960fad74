// Colour reduction: palettes, lookups, the DIB writer, Floyd-Steinberg's worked
// steps and the properties every error-diffusion ditherer must keep.
#include "gif/Reduction.h"
#include "GifTestSupport.h"
#include "gif/ColorLookup.h"
#include "gif/DIBAccess.h"
#include "gif/FloydSteinberg.h"
#include "support/ExceptionText.h"
#include "support/ParamName.h"
#include "support/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kvtest {
namespace {
using namespace kv;

// Reads Width() bytes from each scan line of an 8-bit bitmap, one index byte per pixel, so the
// padding at the end of each row is left out.
std::vector<uint8_t> Indices(plat::TBitmap& reduced) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < reduced.Height(); ++y)
        out.insert(out.end(), reduced.ScanLine(y), reduced.ScanLine(y) + reduced.Width());
    return out;
}

// Reads the whole colour table, sized by the palette's own entry count.
std::vector<plat::TPaletteEntry> PaletteOf(const plat::TBitmap& bitmap) {
    std::vector<plat::TPaletteEntry> out(size_t(plat::GetPaletteEntryCount(bitmap.Palette())));
    plat::GetPaletteEntries(bitmap.Palette(), 0, int(out.size()), out.data());
    return out;
}

// Reduces at 8 bits and returns the index of each pixel, row after row.
std::vector<uint8_t> Reduce(const std::vector<Rgb>& pixels, int32_t width, TReductionMethod method,
                            TDitherMethod dither) {
    auto source = MakeBitmap24(width, int32_t(pixels.size()) / width, pixels);
    auto reduced = ReduceBitmap(*source, method, dither, 8, nullptr);
    return Indices(*reduced);
}

TEST(Reduction, MonochromeThresholdLiesBetween127And128) {
    // In the monochrome table, index 0 is black and index 1 is white.
    EXPECT_EQ(Reduce({{127, 127, 127}, {128, 128, 128}}, 2, rdMonochrome, dtNearest),
              (std::vector<uint8_t>{0, 1}));
}

TEST(Reduction, Web216Levels) {
    // (24 + 3) / 51 = 0 and (48 + 3) / 51 = 1 per channel.
    auto source = MakeBitmap24(2, 1, {{24, 48, 255}, {48, 24, 0}});
    auto reduced = ReduceBitmap(*source, rdWeb216, dtNearest, 8, nullptr);
    // The index is 36 * red level + 6 * green level + blue level. The first pixel has levels 0, 1
    // and (255 + 3) / 51 = 5, so index 11; the second has levels 1, 0, 0, so index 36.
    EXPECT_EQ(Indices(*reduced), (std::vector<uint8_t>{0 * 36 + 1 * 6 + 5, 1 * 36 + 0 * 6 + 0}));
    const auto palette = PaletteOf(*reduced);
    // Each level stands for 51 times itself, so entry 11 is (0, 51, 255) and entry 36 is (51, 0,
    // 0).
    EXPECT_EQ(palette[11], (plat::TPaletteEntry{0, 51, 255, 0}));
    EXPECT_EQ(palette[36], (plat::TPaletteEntry{51, 0, 0, 0}));
}

TEST(Reduction, FloydSteinbergWorkedGreySquare) {
    // In the stepped model below, the first 100 goes to black and carries 7 * 100. The second
    // reads 100 + 708 / 16 = 144, goes white, and leaves error -111. The second row runs right to
    // left: its first pixel reads no error and goes black, and its last reads 100 + (-455 + 700 +
    // 8) / 16 = 115, which is still black.
    EXPECT_EQ(Reduce(std::vector<Rgb>(4, Rgb{100, 100, 100}), 2, rdMonochrome, dtFloydSteinberg),
              (std::vector<uint8_t>{0, 1, 0, 0}));
}

TEST(Reduction, FloydSteinbergClampsBeforeTheLookup) {
    // 127 maps to black and carries +889/16; unclamped, 255 + 55 would wrap to black.
    EXPECT_EQ(Reduce({{127, 127, 127}, {255, 255, 255}}, 2, rdMonochrome, dtFloydSteinberg),
              (std::vector<uint8_t>{0, 1}));
}

TEST(Reduction, NoErrorIsCarriedFromExactColours) {
    // Every pixel is already a cube colour: each ditherer must leave it as is.
    std::vector<Rgb> pixels;
    std::mt19937 random(TestSeed(216));
    for (int i = 0; i < 31 * 9; ++i)
        pixels.push_back({uint8_t(51 * (random() % 6)), uint8_t(51 * (random() % 6)),
                          uint8_t(51 * (random() % 6))});
    std::vector<uint8_t> want;
    // The cube index each exact colour must keep, with level = value / 51 in each channel.
    for (const Rgb& p : pixels)
        want.push_back(uint8_t(36 * (p.r / 51) + 6 * (p.g / 51) + p.b / 51));
    // Walks the enum from dtNearest to dtBurkes, so every method whose value lies in that range is
    // run.
    for (int d = dtNearest; d <= dtBurkes; ++d)
        EXPECT_EQ(Reduce(pixels, 31, rdWeb216, TDitherMethod(d)), want) << "dither " << d;
}

// Each error-diffusion ditherer keeps the mean: a flat grey in black and white
// comes out with as many white pixels as the grey's share of white, and a flat
// colour on the web cube averages back to that colour.
class DitherMean : public testing::TestWithParam<TDitherMethod> {};

TEST_P(DitherMean, FlatGreyInBlackAndWhite) {
    for (int grey : {30, 100, 128, 200}) {
        const auto indices =
            Reduce(std::vector<Rgb>(64 * 64, Rgb{uint8_t(grey), uint8_t(grey), uint8_t(grey)}), 64,
                   rdMonochrome, GetParam());
        double white = 0;
        // Indices are 0 for black and 1 for white, so the sum counts the white pixels.
        for (uint8_t i : indices)
            white += i;
        // Grey 100 must give a white share within 0.02 of 100 / 255 = 0.392, which is about 82 of
        // the 4096 pixels either way.
        EXPECT_NEAR(white / double(indices.size()), grey / 255.0, 0.02) << "grey " << grey;
    }
}

TEST_P(DitherMean, FlatColourOnTheWebCube) {
    const Rgb colour{200, 100, 30};
    const auto indices = Reduce(std::vector<Rgb>(48 * 48, colour), 48, rdWeb216, GetParam());
    double r = 0, g = 0, b = 0;
    for (uint8_t i : indices) {
        // Turns the index back into cube levels (i / 36 for red, i / 6 % 6 for green, i % 6 for
        // blue), each times 51.
        r += 51 * (i / 36);
        g += 51 * (i / 6 % 6);
        b += 51 * (i % 6);
    }
    const double n = double(indices.size());
    // 200, 100 and 30 each lie between two cube levels (153 and 204, 51 and 102, 0 and 51), so
    // only a mix of levels can average to within 3 of them.
    EXPECT_NEAR(r / n, colour.r, 3);
    EXPECT_NEAR(g / n, colour.g, 3);
    EXPECT_NEAR(b / n, colour.b, 3);
}

TEST_P(DitherMean, OnePixelWideColumnsStayInsideTheirRows) {
    // Width 1 reverses direction every row, so every row starts at an edge slot
    // (the sanitizer build checks the error rows are never left). Exact
    // colours carry no error and must come out as they went in.
    std::mt19937 random(TestSeed(1));
    std::vector<Rgb> pixels;
    std::vector<uint8_t> want;
    for (int i = 0; i < 300; ++i) {
        // Each pixel is pure black or pure white at random, and its expected index is that same
        // bit.
        const uint8_t white = random() % 2;
        pixels.push_back(white ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
        want.push_back(white);
    }
    EXPECT_EQ(Reduce(pixels, 1, rdMonochrome, GetParam()), want);
    // A flat grey of 64 carries error down the single column, yet every index must still be 0 or
    // 1.
    for (uint8_t i : Reduce(std::vector<Rgb>(300, Rgb{64, 64, 64}), 1, rdMonochrome, GetParam()))
        ASSERT_LE(i, 1);
}
INSTANTIATE_TEST_SUITE_P(ErrorDiffusion, DitherMean,
                         testing::Values(dtFloydSteinberg, dtStucki, dtSierra, dtJaJuNi,
                                         dtSteveArche, dtBurkes),
                         kvtest::PrintedName());

TEST(FloydSteinberg, PixelByPixelMatchesTheRowLoop) {
    // The row loop keeps the sums in registers; calling Dither and NextLine per
    // pixel must give the same indices.
    const int32_t width = 23, height = 9;
    std::mt19937 random(TestSeed(23));
    std::vector<uint8_t> bgr(size_t(width) * height * 3);
    for (auto& v : bgr)
        v = uint8_t(random());
    const std::vector<plat::TPaletteEntry>& palette = plat::HalftoneColors();
    // Each ditherer gets its own lookup, so neither sees cells the other has already filled.
    TFastColorLookup rowLookup(palette), pixelLookup(palette);
    TFloydSteinbergDitherer byRow(width, rowLookup), byPixel(width, pixelLookup);
    std::vector<uint8_t> rows(size_t(width) * height), pixels(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = &bgr[size_t(y) * width * 3];
        byRow.DitherRow(src, &rows[size_t(y) * width]);
        // Dither moves Column one step in the row's direction, and the loop ends once Column
        // leaves 0..width-1 at either end. NextLine has to bring Column back into the row, or the
        // next pass would not run.
        while (byPixel.Column() >= 0 && byPixel.Column() < width) {
            const int32_t x = byPixel.Column();
            pixels[size_t(y) * width + size_t(x)] =
                byPixel.Dither(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        }
        byPixel.NextLine();
    }
    EXPECT_EQ(rows, pixels);
}

// Floyd-Steinberg stepped as the writer defines it, one channel at a time:
// error rows of width + 2 slots, the 3e term into the slot just read, sums left
// alone when e is 0, rounding toward zero, serpentine rows.
std::vector<uint8_t> SteppedFloydSteinberg(const std::vector<Rgb>& pixels, int32_t width,
                                           TColorLookup& lookup) {
    const int32_t height = int32_t(pixels.size()) / width;
    // One error row per channel, two slots wider than the image. Going right, column x reads slot
    // x; going left, the slots start at width + 1, so column x reads slot x + 2.
    std::vector<int32_t> errors[3];
    for (auto& row : errors)
        row.assign(size_t(width) + 2, 0);
    // current carries the 7e share to the next pixel along the row. below holds the last 1e share
    // and belowPrev the sum of 1e and 5e, both still waiting to be written into a slot.
    int32_t current[3] = {}, below[3] = {}, belowPrev[3] = {};
    int32_t direction = 1, column = 0, slot = 0;
    std::vector<uint8_t> out(pixels.size());
    for (int32_t y = 0; y < height; ++y) {
        while (column >= 0 && column < width) {
            const Rgb& p = pixels[size_t(y) * size_t(width) + size_t(column)];
            const int c[3] = {p.r, p.g, p.b};
            int v[3];
            for (int i = 0; i < 3; ++i) {
                // Adding 8 before the division rounds positive sums to nearest, but / 16 truncates
                // toward zero: 40 + 8 = 48 gives 3, while -40 + 8 = -32 gives -2 and -12 + 8 = -4
                // gives 0.
                const int32_t t = errors[i][size_t(slot)] + current[i] + 8;
                // Clamping before the lookup keeps a value pushed past 255 at white rather than
                // letting it wrap round to black.
                v[i] = std::clamp(c[i] + t / 16, 0, 255);
            }
            const TMatch m = lookup.Match(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]));
            out[size_t(y) * size_t(width) + size_t(column)] = m.index;
            const int chosen[3] = {m.r, m.g, m.b};
            for (int i = 0; i < 3; ++i) {
                const int32_t e = v[i] - chosen[i];
                // A channel with no error writes no slot and leaves below and belowPrev as they
                // are. Only current is cleared, since its share has now been used.
                if (e == 0) {
                    current[i] = 0;
                    continue;
                }
                // The slot just read is free again, so it takes the finished sum: 3e from this
                // pixel, 5e from the pixel before and 1e from the one before that.
                errors[i][size_t(slot)] = belowPrev[i] + 3 * e;
                belowPrev[i] = below[i] + 5 * e;
                below[i] = e;
                current[i] = 7 * e;
            }
            column += direction;
            slot += direction;
        }
        // At the end of a row the last pending sum goes into the slot where the walk stopped, and
        // every carry restarts at zero for the next row.
        for (int i = 0; i < 3; ++i) {
            errors[i][size_t(slot)] = belowPrev[i];
            current[i] = below[i] = belowPrev[i] = 0;
        }
        // Serpentine: each row runs in the opposite direction to the one before it.
        direction = -direction;
        column = direction > 0 ? 0 : width - 1;
        slot = direction > 0 ? 0 : width + 1;
    }
    return out;
}

TEST(FloydSteinberg, FollowsTheSteppingRules) {
    // Values close to the cube levels and to the grey palettes make many
    // pixels land exactly on a palette colour (e = 0 in some channels).
    const std::vector<plat::TPaletteEntry> gray4 = {
        {0, 0, 0, 0}, {128, 128, 128, 0}, {192, 192, 192, 0}, {255, 255, 255, 0}};
    // Pairs each method with a lookup over the palette that method reduces to, so the model and
    // the real reducer can be compared index for index.
    const struct {
        TReductionMethod method;
        std::function<std::unique_ptr<TColorLookup>()> lookup;
    } cases[] = {
        {rdWeb216, [] { return std::make_unique<TNetscapeColorLookup>(); }},
        {rdMonochrome, [] { return std::make_unique<TMonochromeLookup>(); }},
        {rdGray4, [&] { return std::make_unique<TFastColorLookup>(gray4); }},
        {rdHalftone256, [] { return std::make_unique<TFastColorLookup>(plat::HalftoneColors()); }}};
    std::mt19937 random(TestSeed(61));
    // Each case runs at widths 1, 2, 7 and 40; the narrow widths make every row end after only one
    // or two steps.
    for (const auto& c : cases)
        for (const int32_t width : {1, 2, 7, 40}) {
            std::vector<Rgb> pixels;
            // A value within 3 of one of the listed levels, clamped to 0..255, so many channels
            // land exactly on a palette value.
            const auto near = [&] {
                const int levels[] = {0, 51, 102, 128, 153, 192, 204, 255};
                return uint8_t(std::clamp(levels[random() % 8] + int(random() % 7) - 3, 0, 255));
            };
            // Three pixels in four are near the levels, and the fourth is fully random.
            for (int i = 0; i < width * 9; ++i)
                pixels.push_back(
                    random() % 4 ? Rgb{near(), near(), near()}
                                 : Rgb{uint8_t(random()), uint8_t(random()), uint8_t(random())});
            // A new lookup for every run, since a fast lookup keeps the cells it has already
            // answered. A reused one could then differ from the fresh lookup inside Reduce.
            const auto lookup = c.lookup();
            EXPECT_EQ(Reduce(pixels, width, c.method, dtFloydSteinberg),
                      SteppedFloydSteinberg(pixels, width, *lookup))
                << "method " << int(c.method) << ", width " << width;
        }
}

TEST(FastColorLookup, FirstEntryOfACellWins) {
    // Entries 0 and 1 share the cell of (8..15, 8..15, 8..15).
    const std::vector<plat::TPaletteEntry> palette = {
        {200, 0, 0, 0}, {8, 8, 8, 0}, {15, 15, 15, 0}};
    TFastColorLookup lookup(palette);
    // Colors counts every entry, including the one whose cell is already taken.
    EXPECT_EQ(lookup.Colors(), 3);
    const TMatch m = lookup.Match(15, 15, 15);
    EXPECT_EQ(m.index, 1);
    EXPECT_EQ((std::vector<int>{m.r, m.g, m.b}), (std::vector<int>{8, 8, 8}));
}

TEST(FastColorLookup, AFilledCellAnswersForAllItsColours) {
    // (16, 16, 16) is nearest to entry 0, (23, 23, 23) to entry 1; both share a cell.
    const std::vector<plat::TPaletteEntry> palette = {{10, 10, 10, 0}, {30, 30, 30, 0}};
    TFastColorLookup first(palette);
    EXPECT_EQ(first.Match(16, 16, 16).index, 0);
    EXPECT_EQ(first.Match(23, 23, 23).index, 0);
    TFastColorLookup second(palette);
    EXPECT_EQ(second.Match(23, 23, 23).index, 1);
    EXPECT_EQ(second.Match(16, 16, 16).index, 1);
}

TEST(FastColorLookup, TiesGoToTheFirstEntry) {
    const std::vector<plat::TPaletteEntry> palette = {
        {0, 0, 0, 0}, {100, 100, 100, 0}, {100, 100, 100, 0}};
    TFastColorLookup lookup(palette);
    // Grey 200 is equally near entries 1 and 2, and the lower index is returned.
    EXPECT_EQ(lookup.Match(200, 200, 200).index, 1);
}

TEST(Reduction, HalftoneKeepsPaletteColoursUnlessAnEarlierEntrySharesTheCell) {
    const std::vector<plat::TPaletteEntry>& halftone = plat::HalftoneColors();
    std::vector<Rgb> pixels;
    for (const auto& e : halftone)
        pixels.push_back({e.peRed, e.peGreen, e.peBlue});
    const auto indices = Reduce(pixels, 16, rdHalftone256, dtNearest);
    for (size_t i = 0; i < halftone.size(); ++i) {
        // The expected index is the first earlier entry in the same cell, or else the entry's own
        // index.
        size_t want = i;
        for (size_t j = 0; j < i; ++j)
            if (TFastColorLookup::Cell(halftone[j].peRed, halftone[j].peGreen,
                                       halftone[j].peBlue) ==
                TFastColorLookup::Cell(halftone[i].peRed, halftone[i].peGreen,
                                       halftone[i].peBlue)) {
                want = j;
                break;
            }
        EXPECT_EQ(indices[i], want) << "entry " << i;
    }
}

// Every method gives an 8-bit bitmap of the source's size whose colour table is
// the method's palette followed by black, and leaves the source 24-bit.
struct MethodCase {
    TReductionMethod method;
    int paletteEntries; // 0: whatever the method builds
};
// Lets gtest name each case by its method alone.
void PrintTo(const MethodCase& c, std::ostream* out) {
    PrintTo(c.method, out);
}
class ReductionMethods : public testing::TestWithParam<MethodCase> {};

TEST_P(ReductionMethods, GiveAnEightBitTableOf256) {
    std::vector<Rgb> pixels;
    std::mt19937 random(TestSeed(99));
    for (int i = 0; i < 13 * 7; ++i)
        pixels.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random())});
    auto source = MakeBitmap24(13, 7, pixels);
    // Switched to 32-bit so the test can see what ReduceBitmap does to the source's format.
    source->SetPixelFormat(plat::pf32bit);
    // Four bits, so rdQuantize builds the 16 entries its case states.
    auto reduced = ReduceBitmap(*source, GetParam().method, dtFloydSteinberg, 4, nullptr);
    EXPECT_EQ(source->PixelFormat(), plat::pf24bit);
    EXPECT_EQ(PixelsOf(*source), pixels);
    ASSERT_EQ(reduced->PixelFormat(), plat::pf8bit);
    EXPECT_EQ(reduced->Width(), 13);
    EXPECT_EQ(reduced->Height(), 7);
    const auto table = PaletteOf(*reduced);
    ASSERT_EQ(table.size(), 256u);
    int used = GetParam().paletteEntries;
    if (used == 0) used = int(table.size());
    // Every entry past those the method uses must be all zero.
    for (int i = used; i < 256; ++i)
        EXPECT_EQ(table[size_t(i)], plat::TPaletteEntry{}) << "entry " << i;
    // No pixel may point past the entries in use.
    for (uint8_t index : Indices(*reduced))
        EXPECT_LT(index, used);

    // The same pixels and table, made from rows without the bitmap.
    std::vector<uint8_t> indices;
    // Hands out rows straight from the source's scan lines.
    const TBgrRows rows = [&](int32_t y) {
        return static_cast<const uint8_t*>(source->ScanLine(y));
    };
    // ReduceRowsToIndices returns the colour table and writes the indices into its out vector;
    // both must match the bitmap's.
    EXPECT_EQ(
        ReduceRowsToIndices(13, 7, GetParam().method, dtFloydSteinberg, 4, nullptr, rows, indices),
        table);
    EXPECT_EQ(indices, Indices(*reduced));
}

// Where the bitmap could not be made, the indices cannot either, for the same
// reason; a method that makes no palette writes nothing.
TEST(Reduction, IndicesFromRowsFailAsTheBitmapWould) {
    const TBgrRows none = [](int32_t) -> const uint8_t* { return nullptr; };
    std::vector<uint8_t> indices;
    // A zero width and a zero height must each fail with the same message from both functions.
    for (const std::pair<int32_t, int32_t>& size : {std::pair{0, 5}, std::pair{5, 0}}) {
        const int32_t w = size.first, h = size.second;
        EXPECT_EQ(MessageOf([&] {
                      ReduceRowsToIndices(w, h, rdWeb216, dtNearest, 8, nullptr, none, indices);
                  }),
                  MessageOf([&] { ReduceRows(w, h, rdWeb216, dtNearest, 8, nullptr, none); }));
    }
    // Past the 32-bit stream of the bitmap: refused before a row is read.
    EXPECT_EQ(MessageOf([&] {
                  ReduceRowsToIndices(65535, 65535, rdWeb216, dtNearest, 8, nullptr, none, indices);
              }),
              "Failed to allocate memory for GIF DIB");
    // rdCustomPalette with a null palette gives an empty table, and indices stays empty.
    EXPECT_TRUE(
        ReduceRowsToIndices(5, 5, rdCustomPalette, dtNearest, 8, nullptr, none, indices).empty());
    EXPECT_TRUE(indices.empty());
}
INSTANTIATE_TEST_SUITE_P(Methods, ReductionMethods,
                         testing::Values(MethodCase{rdSystem20, 20}, MethodCase{rdHalftone256, 256},
                                         MethodCase{rdGray4, 4}, MethodCase{rdMonochrome, 2},
                                         MethodCase{rdGray256, 256}, MethodCase{rdWeb216, 216},
                                         MethodCase{rdQuantize, 16},
                                         MethodCase{rdQuantizeSystem, 256}),
                         kvtest::PrintedName());

TEST(Reduction, QuantizeBitsZeroAsksForOneColour) {
    // 2^0 colours: both source colours share the single entry.
    auto source = MakeBitmap24(2, 1, {{0, 0, 0}, {255, 255, 255}});
    auto reduced = ReduceBitmap(*source, rdQuantize, dtNearest, 0, nullptr);
    EXPECT_EQ(Indices(*reduced), (std::vector<uint8_t>{0, 0}));
}

TEST(Reduction, NoneCopiesTo24BitAndLeavesTheSource) {
    auto source = MakeBitmap24(3, 2, std::vector<Rgb>(6, Rgb{9, 8, 7}));
    source->SetPixelFormat(plat::pf32bit);
    auto reduced = ReduceBitmap(*source, rdNone, dtFloydSteinberg, 8, nullptr);
    // Unlike the methods above, rdNone leaves the source in its 32-bit format.
    EXPECT_EQ(source->PixelFormat(), plat::pf32bit);
    EXPECT_EQ(reduced->PixelFormat(), plat::pf24bit);
    // The 24-bit copy holds the same colours as the source.
    EXPECT_EQ(PixelsOf(*reduced), PixelsOf(*source));
}

TEST(Reduction, OutOfRangeSettingsGiveAnEmptyResult) {
    auto source = MakeBitmap24(2, 2, std::vector<Rgb>(4));
    // An unknown method value, an unknown dither value, or rdCustomPalette with a null palette
    // each give an empty bitmap.
    EXPECT_TRUE(ReduceBitmap(*source, TReductionMethod(10), dtNearest, 8, nullptr)->Empty());
    EXPECT_TRUE(ReduceBitmap(*source, rdGray4, TDitherMethod(7), 8, nullptr)->Empty());
    EXPECT_TRUE(ReduceBitmap(*source, rdCustomPalette, dtNearest, 8, nullptr)->Empty());
}

TEST(Reduction, CustomPaletteIsUsed) {
    // Pure red, green and blue; each source pixel lies nearest exactly one of them.
    const plat::TPaletteEntry entries[3] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}};
    plat::HPALETTE palette = plat::CreatePalette(entries, 3);
    auto source = MakeBitmap24(3, 1, {{0, 0, 250}, {250, 0, 0}, {0, 250, 0}});
    auto reduced = ReduceBitmap(*source, rdCustomPalette, dtNearest, 8, palette);
    // Deleted before the check, since only the indices are compared.
    plat::DeleteObject(palette);
    // (0, 0, 250) is nearest blue at index 2, (250, 0, 0) nearest red at 0, and (0, 250, 0)
    // nearest green at 1.
    EXPECT_EQ(Indices(*reduced), (std::vector<uint8_t>{2, 0, 1}));
}

TEST(Reduction, OnePixelResultHasAFourByteStride) {
    auto source = MakeBitmap24(1, 1, {{1, 2, 3}});
    auto reduced = ReduceBitmap(*source, rdGray256, dtNearest, 8, nullptr);
    ASSERT_EQ(reduced->Width(), 1);
    // One index byte is padded to four, since DIB rows are whole multiples of four bytes.
    EXPECT_EQ(reduced->Stride(), 4);
}

TEST(DIBWriter, RefusesFormatsAndSizes) {
    plat::TBitmap target;
    // The 16-bit and 1-bit formats, and a zero width or height, are each refused while the writer
    // is being made.
    const struct {
        plat::TPixelFormat format;
        int32_t width, height;
        const char* message;
    } cases[] = {{plat::pf16bit, 4, 4, "Unsupported PixelFormat"},
                 {plat::pf1bit, 4, 4, "Unsupported PixelFormat"},
                 {plat::pf8bit, 0, 4, "Invalid image dimensions"},
                 {plat::pf24bit, 4, 0, "Invalid image dimensions"}};
    for (const auto& c : cases)
        EXPECT_EQ(MessageOf<GIFException>(
                      [&] { TDIBWriter writer(target, c.format, c.width, c.height, nullptr); }),
                  c.message);
}

TEST(DIBWriter, RowsOutsideTheImageAndAfterFinishing) {
    plat::TBitmap target;
    TDIBWriter writer(target, plat::pf8bit, 3, 2, nullptr);
    // Rows -1 and 2 both lie outside the 2 rows of the image.
    for (int32_t row : {-1, 2})
        EXPECT_EQ(MessageOf<plat::EInvalidGraphicOperation>([&] { writer.ScanLine(row); }),
                  "Scan line index out of range");
    writer.ScanLine(0)[0] = 1;
    // After Finish no more rows can be written, and ScanLine throws.
    writer.Finish();
    EXPECT_EQ(MessageOf<GIFException>([&] { writer.ScanLine(0); }), "Image has no DIB");
}

class DIBWriterReload : public testing::TestWithParam<plat::TPixelFormat> {};

TEST_P(DIBWriterReload, TheBitmapHoldsTheRowsWritten) {
    const plat::TPixelFormat format = GetParam();
    const plat::TPaletteEntry entries[3] = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
    plat::HPALETTE palette = plat::CreatePalette(entries, 3);
    plat::TBitmap target;
    {
        // The scope ends the writer before the bitmap is read back.
        TDIBWriter writer(target, format, 5, 3, palette);
        // One byte per pixel at 8 bits, three at 24.
        const int bytes = format == plat::pf8bit ? 1 : 3;
        // 8-bit rows get (x + y) % 3, always a valid index into the 3 entries; 24-bit rows get 16
        // * y + x in each byte.
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5 * bytes; ++x)
                writer.ScanLine(y)[x] = uint8_t(bytes == 1 ? (x + y) % 3 : 16 * y + x);
        writer.Finish();
    }
    plat::DeleteObject(palette);
    ASSERT_EQ(target.PixelFormat(), format);
    ASSERT_EQ(target.Width(), 5);
    ASSERT_EQ(target.Height(), 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            if (format == plat::pf8bit) {
                EXPECT_EQ(target.ScanLine(y)[x], (x + y) % 3);
            } else {
                // Only the first byte of each pixel is checked, at byte 3 * x.
                EXPECT_EQ(target.ScanLine(y)[3 * x], 16 * y + 3 * x);
            }
        }
    if (format == plat::pf8bit) {
        const auto table = PaletteOf(target);
        // The table is padded to 256 entries, and entry 3, past the three given, is all zero.
        ASSERT_EQ(table.size(), 256u);
        EXPECT_EQ(table[2], entries[2]);
        EXPECT_EQ(table[3], plat::TPaletteEntry{});
    }
}
INSTANTIATE_TEST_SUITE_P(Formats, DIBWriterReload, testing::Values(plat::pf8bit, plat::pf24bit),
                         kvtest::PrintedName());

} // namespace
} // namespace kvtest

// The octree quantizer behind rdQuantize and rdQuantizeSystem.
#include "gif/Octree.h"
#include "GifTestSupport.h"
#include "gif/ColorLookup.h"
#include "gif/Reduction.h"
#include "support/ParamName.h"
#include "support/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace kvtest {
namespace {
using namespace kv;

// A smooth, photo-like picture: overlapping colour gradients and a little noise.
std::vector<Rgb> PhotoLike(int32_t width, int32_t height, uint32_t seed) {
    // Each pixel mixes three smooth functions of u = x / width and v = y / height, plus one noise
    // value shared by all three channels, clamped to 0..255. At (0, 0) before noise the pixel is
    // (0, 128, 76): sin 0 is 0, and 255 * 0.3 = 76.5 truncates to 76. A fixed seed gives the same
    // picture on every run.
    std::mt19937 random(seed);
    std::vector<Rgb> out;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            // random() % 9 lies in 0..8, so the noise runs from -4 to 4.
            const int noise = int(random() % 9) - 4;
            out.push_back(
                {uint8_t(std::clamp(int(255 * u * v) + noise, 0, 255)),
                 uint8_t(std::clamp(int(128 + 120 * std::sin(6 * u + 3 * v)) + noise, 0, 255)),
                 uint8_t(std::clamp(int(255 * (1 - v) * (0.3 + 0.7 * u)) + noise, 0, 255))});
        }
    return out;
}

// Packs the pixels three bytes each, in blue, green, red order, which is the layout these tests
// hand to AddPixels.
std::vector<uint8_t> Bgr(const std::vector<Rgb>& pixels) {
    std::vector<uint8_t> out;
    for (const Rgb& p : pixels)
        out.insert(out.end(), {p.b, p.g, p.r});
    return out;
}

// Sums the absolute channel differences and divides by the pixel count of a, so b must hold at
// least as many pixels. For example, (10, 20, 30) against (12, 20, 27) adds 2 + 0 + 3 = 5.
double MeanError(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b);
    return sum / double(a.size());
}

// Round-trips the pixels through ReduceBitmap and back to colours, so a test can compare the
// reduced picture with its source pixel by pixel. The height is pixels.size() / width, so the
// count must be a multiple of the width.
std::vector<Rgb> ReducedColours(const std::vector<Rgb>& pixels, int32_t width,
                                TReductionMethod method, TDitherMethod dither, int bits) {
    auto source = MakeBitmap24(width, int32_t(pixels.size()) / width, pixels);
    auto reduced = ReduceBitmap(*source, method, dither, bits, nullptr);
    // Back to 24 bits, so PixelsOf yields the palette colour each index stands for rather than the
    // index itself.
    reduced->SetPixelFormat(plat::pf24bit);
    return PixelsOf(*reduced);
}

class QuantizerSize : public testing::TestWithParam<int> {};

TEST_P(QuantizerSize, GivesAtMostTwoToTheBitsColours) {
    const int bits = GetParam();
    // Each bit count gets its own seed, and so its own picture.
    const std::vector<Rgb> pixels = PhotoLike(120, 90, TestSeed(uint32_t(bits)));
    TColorQuantizer quantizer(1 << bits);
    const std::vector<uint8_t> bgr = Bgr(pixels);
    quantizer.AddPixels(bgr.data(), int32_t(pixels.size()));
    const auto palette = quantizer.Palette();
    EXPECT_LE(int(palette.size()), 1 << bits);
    // One merge joins up to 8 leaves, so the count may end up to 7 below the aim.
    EXPECT_GE(int(palette.size()), std::min(1 << bits, 256) - 7);
}
// The range stops before 9, so bits runs from 1 to 8 and the aimed-for palette size from 2 to 256.
INSTANTIATE_TEST_SUITE_P(Bits, QuantizerSize, testing::Range(1, 9), kvtest::PrintedName());

class QuantizerExact : public testing::TestWithParam<std::tuple<int, TDitherMethod>> {};

TEST_P(QuantizerExact, KeepsPicturesWithFewColoursExactly) {
    const auto [count, dither] = GetParam();
    std::mt19937 random(TestSeed(uint32_t(count)));
    // Colours in distinct 5-5-5 cells, so that the cached lookup tells them apart.
    std::vector<Rgb> colours;
    std::set<int> cells;
    while (int(colours.size()) < count) {
        const Rgb c{uint8_t(random()), uint8_t(random()), uint8_t(random())};
        // set::insert reports second as true only for a cell not seen before, so a colour whose
        // cell is already taken is drawn again.
        if (cells.insert(TFastColorLookup::Cell(c.r, c.g, c.b)).second) colours.push_back(c);
    }
    std::vector<Rgb> pixels;
    // The first count pixels hold each colour once, so every colour is present; the remaining
    // pixels repeat colours at random.
    for (int i = 0; i < 40 * 30; ++i)
        pixels.push_back(colours[i < count ? size_t(i) : random() % count]);
    // Eight bits allow 256 colours, so no colour here has to be merged, and both dither methods
    // must hand the pixels back unchanged.
    EXPECT_EQ(ReducedColours(pixels, 40, rdQuantize, dither, 8), pixels);
}
// 256 is the largest count that 8 bits allow.
INSTANTIATE_TEST_SUITE_P(Counts, QuantizerExact,
                         testing::Combine(testing::Values(2, 17, 200, 256),
                                          testing::Values(dtNearest, dtFloydSteinberg)),
                         kvtest::PrintedName());

// Pictures that must be reduced, and the palette that comes out: each entry
// the rounded mean of the pixels it stands for, in tree order.
struct MeansCase {
    const char* name;
    int maxColors;
    std::vector<std::pair<Rgb, int>> groups; // a colour and how many pixels have it
    std::vector<plat::TPaletteEntry> palette;
};

class QuantizerMeans : public testing::TestWithParam<MeansCase> {};

TEST_P(QuantizerMeans, AreTheRoundedMeansOfWhatWasMerged) {
    const MeansCase& c = GetParam();
    // Expands each group into count copies of its colour, in the order the groups are listed.
    std::vector<Rgb> pixels;
    for (const auto& [colour, count] : c.groups)
        pixels.insert(pixels.end(), size_t(count), colour);
    TColorQuantizer quantizer(c.maxColors);
    const std::vector<uint8_t> bgr = Bgr(pixels);
    quantizer.AddPixels(bgr.data(), int32_t(pixels.size()));
    // The palettes are compared entry for entry, so both the order and the rounding of each mean
    // must match.
    EXPECT_EQ(quantizer.Palette(), c.palette);
}
INSTANTIATE_TEST_SUITE_P(
    Pictures, QuantizerMeans,
    testing::Values(
        // Three children of the root for two colours: the dark red is nearer to
        // black than to white and joins it; 10 * 140 / 260 = 5.4 rounds to 5,
        // 10 * 20 / 260 = 0.8 to 1.
        MeansCase{"FewDarkRedJoinBlackNotWhite",
                  2,
                  {{{0, 0, 0}, 250}, {{255, 255, 255}, 250}, {{140, 20, 20}, 10}},
                  {{5, 1, 1, 0}, {255, 255, 255, 0}}},
        // 0 and 1 share a leaf whose mean, 2/3, rounds to 1 (truncated it is 0).
        MeansCase{"LeafMeanIsRounded",
                  2,
                  {{{0, 0, 0}, 1}, {{1, 1, 1}, 2}, {{255, 255, 255}, 1}},
                  {{1, 1, 1, 0}, {255, 255, 255, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Quantizer, MatchesAPhotoCloserThanTheFixedPalettes) {
    // All four methods reduce the same picture without dithering, so only their palettes make the
    // errors differ.
    const std::vector<Rgb> pixels = PhotoLike(160, 120, TestSeed(5));
    const double quantized =
        MeanError(pixels, ReducedColours(pixels, 160, rdQuantize, dtNearest, 8));
    const double system =
        MeanError(pixels, ReducedColours(pixels, 160, rdQuantizeSystem, dtNearest, 8));
    const double web = MeanError(pixels, ReducedColours(pixels, 160, rdWeb216, dtNearest, 8));
    const double halftone =
        MeanError(pixels, ReducedColours(pixels, 160, rdHalftone256, dtNearest, 8));
    // Printed only for inspection; the expectations below decide the test.
    std::printf(
        "mean |error| per pixel: quantize %.2f, quantize-system %.2f, web216 %.2f, halftone %.2f\n",
        quantized, system, web, halftone);
    // Both quantized palettes must at least halve the error of a fixed palette; the system variant
    // is checked against the web cube alone.
    EXPECT_LT(quantized, web / 2);
    EXPECT_LT(quantized, halftone / 2);
    EXPECT_LT(system, web / 2);
}

TEST(Quantizer, SystemVariantFramesItsColoursWithTheSystemColours) {
    const std::vector<Rgb> pixels = PhotoLike(64, 64, TestSeed(6));
    auto source = MakeBitmap24(64, 64, pixels);
    const auto palette = SystemQuantizedPalette(*source);
    // At most 256 entries and at most 7 fewer, since one merge can join up to 8 leaves.
    ASSERT_LE(palette.size(), 256u);
    ASSERT_GE(palette.size(), 256u - 7);
    const auto& system = plat::SystemColors20();
    // The first ten system colours open the palette and the last ten close it, whatever size the
    // palette ends up.
    const size_t last = palette.size() - 10;
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(palette[i], system[i]);
        EXPECT_EQ(palette[last + i], system[10 + i]);
    }
}

TEST(Quantizer, AnEmptyPictureHasNoColours) {
    // No AddPixels call is made, so nothing has been counted and the palette must come out empty.
    TColorQuantizer quantizer(256);
    EXPECT_TRUE(quantizer.Palette().empty());
}

} // namespace
} // namespace kvtest

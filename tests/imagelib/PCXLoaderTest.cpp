/*
 * Tests the PCX writer byte by byte: worked layouts check the 128-byte header, the run-coded body
 * and, for 8-bit pictures, the 769-byte palette trailer, and random rows are compared with a
 * reference coder that applies the run rule one byte at a time on each kernel level. Further cases
 * check that 16- and 32-bit input writes exactly what its 24-bit conversion writes, that refusals
 * leave the stream empty, that the 16-bit size words reach 65535, and that progress reports and
 * stream errors get through. Finally ImageMagick decodes files saved by extension, and its raw RGB
 * must equal what ExpectedRGB derives from our pixels.
 */
#include "PictureSamples.h"
#include "support/ExceptionText.h"
#include "support/KernelLevels.h"
#include "support/ParamName.h"
#include "support/TempDir.h"

#include "formats/ImageLibrary.h"
#include "imagelib/PCXLoader.h"
#include "imagelib/PcxKernels.h"

#include <gtest/gtest.h>

using namespace kv;
using kvtest::Content;

namespace {

constexpr int32_t HeaderSize = 128;

// Reads a little-endian 16-bit word, the form of the header's size fields.
uint16_t Word(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

// A palette whose three bytes differ in every entry, so that the trailer's
// byte order shows.
void DistinctPalette(TLinearBitmap& bitmap) {
    // Entry 0 holds 0, 255 and 0x5A; the trailer must write it as 0x5A, 255, 0, red first, as
    // checked further down.
    for (int i = 0; i < 256; ++i) {
        bitmap.Palette[3 * i] = uint8_t(i);            // blue
        bitmap.Palette[3 * i + 1] = uint8_t(255 - i);  // green
        bitmap.Palette[3 * i + 2] = uint8_t(i ^ 0x5A); // red
    }
}

// ---- the worked layouts

struct Layout {
    const char* name;
    int32_t width, height;
    TPixelFormat format;
    std::vector<uint8_t> pixels; // Data as rows hold it
    std::vector<uint8_t> body;   // the coded bytes after the header
    // Header, body and, for pf8bit only, the 769-byte trailer.
    size_t fileSize;
};

class PcxLayout : public testing::TestWithParam<Layout> {};

TEST_P(PcxLayout, HeaderBodyAndTrailerAreAsLaidOut) {
    const Layout& c = GetParam();
    TLinearBitmap bitmap;
    bitmap.Allocate(c.width, c.height, c.format);
    ASSERT_EQ(size_t(bitmap.Size), c.pixels.size());
    std::copy(c.pixels.begin(), c.pixels.end(), bitmap.Data);
    // Only pf8bit pictures get a palette and a trailer; pf24bit ones are written as three plane
    // lines per row.
    const bool indexed = c.format == plat::pf8bit;
    if (indexed) DistinctPalette(bitmap);

    TPCXLoader pcx;
    const auto file = kvtest::SaveToBytes(pcx, bitmap, "PCX");
    ASSERT_EQ(file.size(), c.fileSize);

    EXPECT_EQ(file[0], 0x0A);
    EXPECT_EQ(file[1], 5);
    EXPECT_EQ(file[2], 1);
    EXPECT_EQ(file[3], 8);
    EXPECT_EQ(Word(file, 4), 0);
    EXPECT_EQ(Word(file, 6), 0);
    EXPECT_EQ(Word(file, 8), c.width - 1);
    EXPECT_EQ(Word(file, 10), c.height - 1);
    EXPECT_EQ(Word(file, 12), 96);
    EXPECT_EQ(Word(file, 14), 96);
    // Bytes 16 to 64 must be zero; byte 65 holds the plane count (1 for pf8bit, 3 for pf24bit) and
    // the word at 66 the bytes of one plane line, equal to the width at one byte per sample; bytes
    // 68 to 127 are zero again.
    for (size_t i = 16; i <= 64; ++i)
        EXPECT_EQ(file[i], 0) << "header byte " << i;
    EXPECT_EQ(file[65], indexed ? 1 : 3);
    EXPECT_EQ(Word(file, 66), c.width);
    for (size_t i = 68; i < 128; ++i)
        EXPECT_EQ(file[i], 0) << "header byte " << i;

    const std::vector<uint8_t> body(file.begin() + HeaderSize,
                                    file.begin() + HeaderSize + ptrdiff_t(c.body.size()));
    EXPECT_EQ(body, c.body);
    if (indexed) {
        const size_t t = HeaderSize + c.body.size();
        // The trailer starts with 0x0C and lists each entry red, green, blue, the reverse of the
        // bitmap's blue-first palette.
        EXPECT_EQ(file[t], 0x0C);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(file[t + 1 + 3 * i], uint8_t(i ^ 0x5A)) << "red of entry " << i;
            EXPECT_EQ(file[t + 2 + 3 * i], uint8_t(255 - i)) << "green of entry " << i;
            EXPECT_EQ(file[t + 3 + 3 * i], uint8_t(i)) << "blue of entry " << i;
        }
    }
}

// RunsStopAt63: 100 bytes of 7 give a run of 63, coded 0xC0 + 63 = 0xFF, then the other 37, coded
// 0xE5. PlanesRedGreenBlue: three blue-first pixels give a red plane 3, 3, 3 (0xC3 3), green 2, 2,
// 2 (0xC3 2) and blue 1, 1, 9 (0xC2 1, then 9 alone as it is below 0xC0): 7 body bytes and no
// trailer. A lone byte of 0xC0 or more needs the count 0xC1 because such a byte would otherwise
// read as a count.
INSTANTIATE_TEST_SUITE_P(
    WorkedCases, PcxLayout,
    testing::Values(
        // One run per row, never across the row boundary: 128 + 4 + 769 bytes.
        Layout{"TwoByTwoOfFive", 2, 2, plat::pf8bit, {5, 5, 5, 5}, {0xC2, 5, 0xC2, 5}, 901},
        Layout{"LoneByteFromC0IsMarked", 1, 1, plat::pf8bit, {0xC5}, {0xC1, 0xC5}, 128 + 2 + 769},
        Layout{"LoneByteBelowC0StandsAlone", 1, 1, plat::pf8bit, {0x40}, {0x40}, 128 + 1 + 769},
        Layout{"RunsStopAt63",
               100,
               1,
               plat::pf8bit,
               std::vector<uint8_t>(100, 7),
               {0xFF, 7, 0xE5, 7},
               128 + 4 + 769},
        Layout{"PlanesRedGreenBlue",
               3,
               1,
               plat::pf24bit,
               {1, 2, 3, 1, 2, 3, 9, 2, 3},
               {0xC3, 3, 0xC3, 2, 0xC2, 1, 9},
               128 + 7}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the run coder against the rule applied one byte at a time

// The coder as the format describes it: a run grows while the byte repeats,
// the row goes on and the run is shorter than 63; then it is written.
std::vector<uint8_t> CodeByteAtATime(const std::vector<uint8_t>& samples, size_t rowLength) {
    // Every multiple of rowLength ends the run, so with 24-bit samples laid out plane line by
    // plane line, runs also end where one plane line gives way to the next. samples must not be
    // empty, since samples[0] is read first; the bitmaps here are at least 1 × 1.
    std::vector<uint8_t> out;
    auto put = [&](uint8_t v, int n) {
        // A lone byte below 0xC0 is written as itself; every other run is a count byte 0xC0 + n
        // followed by the value.
        if (n == 1 && v < 0xC0) {
            out.push_back(v);
        } else {
            out.push_back(uint8_t(0xC0 + n));
            out.push_back(v);
        }
    };
    uint8_t v = samples[0];
    int n = 1;
    for (size_t j = 1; j < samples.size(); ++j) {
        // The count byte is 0xC0 + n, so capping n at 63 keeps it at 0xFF at most.
        if (j % rowLength != 0 && samples[j] == v && n < 63) {
            ++n;
        } else {
            put(v, n);
            v = samples[j];
            n = 1;
        }
    }
    // The last run is still open when the loop ends.
    put(v, n);
    return out;
}

class PcxRuns
    : public testing::TestWithParam<std::tuple<plat::TKernelLevel, TPixelFormat, uint32_t>> {};

// Rows of runs of every length up to a few hundred, of bytes on both sides
// of 0xC0, coded plane line by plane line; for even seeds rows as in a
// photograph, where most bytes differ from the next, which the vector
// kernel copies in stretches.
TEST_P(PcxRuns, MatchTheRuleAppliedOneByteAtATime) {
    const auto& [level, format, seed] = GetParam();
    // Skips where this machine lacks the level; the guard then selects it, and the assertion makes
    // sure the PCX kernels really use that level.
    KV_SKIP_WITHOUT_LEVEL(level);
    const plat::TKernelLevelGuard guard(level);
    ASSERT_EQ(kv::PcxKernels().Literals.Level, level);
    const bool photograph = seed % 2 == 0;
    std::mt19937 rng(seed);
    // Widths of 1 to 300 and heights of 1 to 6 move the row ends around relative to the runs.
    const int32_t width = 1 + int32_t(rng() % 300), height = 1 + int32_t(rng() % 6);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << width << " x " << height);
    TLinearBitmap bitmap;
    bitmap.Allocate(width, height, format);
    const int32_t ps = bitmap.PixelSize;
    int32_t left = 0;
    std::vector<uint8_t> pixel(static_cast<size_t>(ps));
    for (int32_t i = 0; i < width * height; ++i) {
        // Odd seeds give bytes from 0xB8 to 0xC7, on both sides of 0xC0, in runs of 1 to 9 or 1 to
        // 200, which crosses the cap of 63; even seeds give random bytes, mostly in runs of 1 and
        // sometimes up to 4.
        if (left == 0) {
            for (auto& b : pixel)
                b = photograph ? uint8_t(rng()) : uint8_t(0xB8 + rng() % 16); // around 0xC0
            left = photograph ? 1 + int32_t(rng() % 8 == 0 ? rng() % 4 : 0)
                              : 1 + int32_t(rng() % (rng() % 2 ? 9 : 200));
        }
        // Runs carry on across row ends here, so the coder must split them there itself.
        std::copy(pixel.begin(), pixel.end(), bitmap.Data + size_t(i) * ps);
        --left;
    }
    if (format == plat::pf8bit) DistinctPalette(bitmap);

    // The samples in file order: rows, and in every row the red, green and
    // blue plane lines of 24-bit pictures.
    std::vector<uint8_t> samples;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bitmap.RowPointer(y);
        if (format == plat::pf8bit) {
            samples.insert(samples.end(), row, row + width);
        } else {
            // Planes 2, 1 and 0 of a blue-first pixel are red, green and blue.
            for (int plane : {2, 1, 0})
                for (int32_t x = 0; x < width; ++x)
                    samples.push_back(row[3 * x + plane]);
        }
    }
    TPCXLoader pcx;
    const auto file = kvtest::SaveToBytes(pcx, bitmap, "PCX");
    const auto expected = CodeByteAtATime(samples, size_t(width));
    const std::vector<uint8_t> body(file.begin() + HeaderSize,
                                    file.begin() + HeaderSize + ptrdiff_t(expected.size()));
    EXPECT_EQ(body, expected);
    // Only pf8bit output carries the 0x0C byte and the 768 palette bytes after the body.
    EXPECT_EQ(file.size(), HeaderSize + expected.size() + (format == plat::pf8bit ? 769 : 0));
}

// The levels with a kernel of their own.
INSTANTIATE_TEST_SUITE_P(
    RandomRows, PcxRuns,
    testing::Combine(testing::Values(plat::TKernelLevel::Portable, plat::TKernelLevel::Sse2),
                     testing::Values(plat::pf8bit, plat::pf24bit), testing::Range(900u, 912u)),
    [](const auto& info) {
        // Joins level name, format name and seed with underscores; 2 levels × 2 formats × seeds
        // 900 to 911 make 48 cases.
        return std::string(plat::KernelLevelName(std::get<0>(info.param))) + "_" +
               plat::PixelFormatName(std::get<1>(info.param)) + "_" +
               std::to_string(std::get<2>(info.param));
    });

// ---- pictures that are not 8 or 24 bits

class PcxWiderFormats : public testing::TestWithParam<TPixelFormat> {};

// pf16bit and pf32bit are written exactly as their pf24bit conversion, and the
// caller's picture stays as it was.
TEST_P(PcxWiderFormats, WriteTheirPf24bitConversionAndStayUnchanged) {
    constexpr uint32_t Seed = 1601;
    TLinearBitmap bitmap;
    kvtest::MakePicture(bitmap, 77, 13, GetParam(), Content::Capture, Seed);
    const auto before = kvtest::PixelBytes(bitmap);
    TLinearBitmap converted;
    // The reference is converted from a copy, so converting it cannot touch the bitmap under test.
    converted.Assign(bitmap);
    converted.ConvertTo(plat::pf24bit);

    TPCXLoader pcx;
    const auto file = kvtest::SaveToBytes(pcx, bitmap, "PCX");
    EXPECT_EQ(file, kvtest::SaveToBytes(pcx, converted, "PCX"));
    // Saving must not convert the caller's bitmap in place: both its format and its bytes are
    // compared with what they were.
    EXPECT_EQ(bitmap.PixelFormat, GetParam());
    EXPECT_EQ(kvtest::PixelBytes(bitmap), before);
}

INSTANTIATE_TEST_SUITE_P(Formats, PcxWiderFormats, testing::Values(plat::pf16bit, plat::pf32bit),
                         [](const auto& info) {
                             return std::string(plat::PixelFormatName(info.param));
                         });

// ---- refusals, before anything is written

struct Refusal {
    const char* name;
    int32_t width, height; // 0: an empty bitmap
    const char* message;
};

class PcxRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(PcxRefusal, RaisesAndWritesNothing) {
    const Refusal& c = GetParam();
    TLinearBitmap bitmap;
    // Width 0 leaves the bitmap unallocated.
    if (c.width > 0) bitmap.Allocate(c.width, c.height, plat::pf8bit);
    TPCXLoader pcx;
    TMemStream stream;
    EXPECT_EQ(kvtest::MessageOf<ELinearBitmap>([&] { pcx.SaveToStream(stream, "PCX", bitmap); }),
              c.message);
    // A size of 0 shows the refusal came before even the header was written.
    EXPECT_EQ(stream.GetSize(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PcxRefusal,
                         testing::Values(Refusal{"EmptyBitmap", 0, 0, "Unsupported pixel format"},
                                         // The size fields are 16-bit words.
                                         Refusal{"WidthAbove65535", 65536, 1,
                                                 "PCX pictures are at most 65535 pixels wide"},
                                         Refusal{"HeightAbove65535", 1, 65536,
                                                 "PCX pictures are at most 65535 pixels high"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PcxSizes, The65535SideStillFitsItsWords) {
    TLinearBitmap bitmap;
    bitmap.Allocate(65535, 1, plat::pf8bit);
    bitmap.Fill(0);
    TPCXLoader pcx;
    const auto file = kvtest::SaveToBytes(pcx, bitmap, "PCX");
    // Width − 1 = 65534 is stored at byte 8 and the plane line of 65535 bytes at byte 66, the
    // largest value a word holds.
    EXPECT_EQ(Word(file, 8), 65534);
    EXPECT_EQ(Word(file, 66), 65535);
}

// ---- progress and stream failures

class PcxProgress : public testing::TestWithParam<std::pair<int32_t, std::vector<int32_t>>> {
protected:
    // ProgressHook is shared by everything that saves, so it is cleared after each case, even a
    // failing one, before a later save could call a lambda whose captured vector is gone.
    void TearDown() override { ProgressHook = nullptr; }
};

TEST_P(PcxProgress, ReportsEachRowEndingAt100) {
    const auto& [height, expected] = GetParam();
    std::vector<int32_t> seen;
    ProgressHook = [&](int32_t percent) { seen.push_back(percent); };
    TLinearBitmap bitmap;
    bitmap.Allocate(4, height, plat::pf24bit);
    bitmap.Fill(1);
    TPCXLoader pcx;
    kvtest::SaveToBytes(pcx, bitmap, "PCX");
    EXPECT_EQ(seen, expected);
}

// One row reports only 100; three rows report 0, 50 and 100.
INSTANTIATE_TEST_SUITE_P(Heights, PcxProgress,
                         testing::Values(std::make_pair(1, std::vector<int32_t>{100}),
                                         std::make_pair(3, std::vector<int32_t>{0, 50, 100})),
                         kvtest::PrintedName());

// Small pictures fail when the buffer is flushed at the end, large ones while
// rows are still being coded; the stream's own error reaches the caller.
class PcxFailingTarget : public testing::TestWithParam<int32_t> {};

TEST_P(PcxFailingTarget, PassesTheStreamErrorOn) {
    TLinearBitmap bitmap;
    kvtest::MakePicture(bitmap, GetParam(), GetParam(), plat::pf24bit, Content::Noise, 7);
    TPCXLoader pcx;
    // The 128-byte header alone exceeds the limit of 100, so both picture sizes must fail.
    kvtest::FailingStream target(100);
    EXPECT_THROW(pcx.SaveToStream(target, "PCX", bitmap), plat::EInOutError);
}

INSTANTIATE_TEST_SUITE_P(Sides, PcxFailingTarget, testing::Values(8, 400), kvtest::PrintedName());

// ---- ImageMagick reads every file back to exactly our pixels

struct OracleCase {
    TPixelFormat format;
    Content content;
    uint32_t seed;
};

class PcxImageMagick : public testing::TestWithParam<OracleCase> {
protected:
    // Registration must happen before SaveToFile can pick the handler by extension.
    static void SetUpTestSuite() { InitializeImageLibrary(); }
    kvtest::TempDir dir_;
};

TEST_P(PcxImageMagick, ReadsBackOurPixels) {
    const OracleCase& c = GetParam();
    std::mt19937 rng(c.seed);
    // Sizes of 1 to 150 by 1 to 40 are drawn from the seed, so a failure can be replayed from the
    // trace.
    const int32_t width = 1 + int32_t(rng() % 150), height = 1 + int32_t(rng() % 40);
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << width << " x " << height);
    TLinearBitmap bitmap;
    kvtest::MakePicture(bitmap, width, height, c.format, c.content, c.seed);

    const std::string file = dir_.File("picture.pcx"), raw = dir_.File("picture.rgb");
    bitmap.SaveToFile(file); // through the registry, by extension
    int status = -1;
    // identify prints width and height, then convert writes 8-bit raw RGB to a second file; 2>&1
    // puts error text into the returned output so the status assertion can show it.
    const std::string size =
        kvtest::RunCommand("identify -format '%w %h' '" + file + "' && convert '" + file +
                               "' -depth 8 'rgb:" + raw + "' 2>&1",
                           &status);
    ASSERT_EQ(status, 0) << size;
    EXPECT_EQ(size, std::to_string(width) + " " + std::to_string(height));
    // ExpectedRGB reads pf8bit pixels through the palette and pf16bit ones as grey from their
    // second byte, so this checks the writer's conversion as well as its coding.
    EXPECT_EQ(kvtest::ReadFileBytes(raw), kvtest::ExpectedRGB(bitmap));
}

// Four formats × two contents × three seeds give 24 cases with seeds 4500 to 4523.
std::vector<OracleCase> OracleCases() {
    std::vector<OracleCase> cases;
    uint32_t seed = 4500;
    for (TPixelFormat f : {plat::pf8bit, plat::pf16bit, plat::pf24bit, plat::pf32bit})
        for (Content c : {Content::Capture, Content::Noise})
            for (int i = 0; i < 3; ++i)
                cases.push_back({f, c, seed++});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RandomPictures, PcxImageMagick, testing::ValuesIn(OracleCases()),
                         [](const auto& info) {
                             return std::string(plat::PixelFormatName(info.param.format)) +
                                    kvtest::ContentName(info.param.content) + "Seed" +
                                    std::to_string(info.param.seed);
                         });

} // namespace

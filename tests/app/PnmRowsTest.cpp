// A binary PGM/PPM file as rows: every writer, given the file's rows, writes
// the file it writes of the general road's picture (the file read as a
// device-dependent bitmap); a file the rows cannot serve is left to the
// general road; a file cut short while it is read stops the writer and
// keeps the old file.
#include "formats/ImageLibrary.h"
#include "imagelib/LinearBitmapRows.h"
#include "platform/core/RowConversion.h"
#include "readers/ImageImport.h"
#include "readers/PnmRowSource.h"
#include "shell/SaveDispatch.h"
#include "support/ExceptionText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

std::string Noise(size_t count) {
    std::mt19937 random(11);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = char(random() & 0xFF);
    return bytes;
}

std::string Pnm(const char* magic, int32_t w, int32_t h, const std::string& samples) {
    return std::string(magic) + "\n# comment\n" + std::to_string(w) + " " + std::to_string(h) +
           "\n255\n" + samples;
}

// Grey throughout (B = G = R) except, when colourAt is inside, one pixel.
std::string GreyRgb(int32_t w, int32_t h, int64_t colourAt) {
    std::string s;
    const std::string grey = Noise(size_t(w) * size_t(h));
    for (size_t i = 0; i < grey.size(); ++i)
        s += std::string(3, grey[i]);
    if (colourAt >= 0) s[size_t(colourAt) * 3] = char(s[size_t(colourAt) * 3] ^ 1);
    return s;
}

struct TFileCase {
    const char* name;
    std::string file; // the whole PGM/PPM file
};

const TFileCase FileCases[] = {
    {"Colour", Pnm("P6", 37, 29, Noise(37 * 29 * 3))},
    {"GreyFile", Pnm("P5", 41, 13, Noise(41 * 13))},
    {"ColourFileAllGrey", Pnm("P6", 23, 17, GreyRgb(23, 17, -1))},
    {"GreyButTheLastPixel", Pnm("P6", 23, 17, GreyRgb(23, 17, 23 * 17 - 1))},
    // Grey beyond the first block: the second pass starts the file again.
    {"ColourOnlyInTheLastRow", Pnm("P6", 1000, 100, GreyRgb(1000, 100, 1000 * 99 + 5))},
    {"ManyBlocks", Pnm("P6", 1000, 300, Noise(1000 * 300 * 3))},
};

// A writer as the save dialog's entry: the library's by extension, or one of
// the fixed entries after the library's (with GIF's reduction and dither).
struct TWriterCase {
    const char* name;
    const char* ext;
    int afterLibrary; // 0: the library's entry 1, which writes by extension
    std::optional<kv::TReductionMethod> reduction;
    std::optional<kv::TDitherMethod> dither;
};

const TWriterCase WriterCases[] = {
    {"Jpeg", "jpg", 0, {}, {}},
    {"Bmp", "bmp", 0, {}, {}},
    {"Png", "png", 0, {}, {}},
    {"Mng", "mng", 0, {}, {}},
    {"Pcx", "pcx", 0, {}, {}},
    {"BetterJpeg", "jpg", 1, {}, {}},
    {"Tiff", "tif", 2, {}, {}},
    {"GifHalftone", "gif", 3, {}, {}},
    {"GifQuantize", "gif", 3, kv::rdQuantize, kv::dtStucki},
    {"GifQuantizeSystem", "gif", 3, kv::rdQuantizeSystem, kv::dtNearest},
    {"GifWeb216", "gif", 3, kv::rdWeb216, kv::dtBurkes},
    {"GifGrey", "gif", 3, kv::rdGray256, kv::dtSierra},
    {"GifMonochrome", "gif", 3, kv::rdMonochrome, kv::dtJaJuNi},
    {"Pdf", "pdf", 4, {}, {}},
};

class PnmRows : public testing::TestWithParam<std::tuple<TFileCase, TWriterCase>> {
protected:
    static void SetUpTestSuite() { kv::InitializeImageLibrary(); }
};

TEST_P(PnmRows, WriteTheGeneralRoadsFile) {
    const auto& [file, writer] = GetParam();
    kvtest::TempDir dir;
    const std::string in = dir.File("in.pnm");
    std::ofstream(in, std::ios::binary) << file.file;
    const int index = writer.afterLibrary ? kv::LibraryEntryCount() + writer.afterLibrary : 1;
    kv::TSaveOptions options;
    options.NameAsGiven = true;
    options.GifReduction = writer.reduction;
    options.GifDither = writer.dither;

    const std::string streamed = dir.File(std::string("streamed.") + writer.ext);
    {
        const auto rows = kv::TPnmRowSource::Open(in);
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(kv::SaveRows(*rows, streamed, index, options), streamed);
    }
    const auto bitmap = kv::ReadImageFile(in, nullptr);
    const std::string expected = dir.File(std::string("general.") + writer.ext);
    kv::SaveResultImage(*bitmap, expected, index, options);
    const auto bytes = kvtest::ReadFileBytes(streamed);
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == kvtest::ReadFileBytes(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PnmRows, testing::Combine(testing::ValuesIn(FileCases), testing::ValuesIn(WriterCases)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Rows asked in any order are the file's rows: top down, again from the top,
// bottom up and at random, across blocks.
TEST(PnmRowSource, GivesEveryRowInAnyOrder) {
    kvtest::TempDir dir;
    const std::string in = dir.File("in.ppm");
    const int32_t w = 999, h = 301;
    const std::string samples = Noise(size_t(w) * h * 3);
    std::ofstream(in, std::ios::binary) << Pnm("P6", w, h, samples);
    const auto rows = kv::TPnmRowSource::Open(in);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->Width(), w);
    ASSERT_EQ(rows->Height(), h);
    EXPECT_EQ(rows->Layout().Order, plat::TRowOrder::Rgb);
    std::vector<int32_t> order;
    for (int32_t y = 0; y < 5; ++y)
        order.push_back(y);
    for (int32_t y = 0; y < h; ++y)
        order.push_back(y);
    for (int32_t y = h - 1; y >= 0; --y)
        order.push_back(y);
    std::mt19937 random(5);
    for (int i = 0; i < 50; ++i)
        order.push_back(int32_t(random() % uint32_t(h)));
    for (int32_t y = 0; y < h; ++y)
        order.push_back(y);
    std::vector<uint8_t> scratch(size_t(w) * 3);
    for (size_t i = 0; i < order.size(); ++i) {
        const int32_t y = order[i];
        ASSERT_EQ(std::memcmp(rows->Row(y, scratch.data()), samples.data() + size_t(y) * w * 3,
                              size_t(w) * 3),
                  0)
            << "row " << y << ", the " << i << "th asked";
    }
}

TEST(PnmRowSource, LeavesOtherFilesToTheGeneralRoad) {
    kvtest::TempDir dir;
    // Cut short: refused at once as the general road refuses it, before
    // anything is written.
    const std::string cut = dir.File("cut.ppm");
    std::ofstream(cut, std::ios::binary) << "P6\n10 10\n255\n" << Noise(100);
    const std::string damaged = kvtest::MessageOf([&] { kv::ReadImageFile(cut, nullptr); });
    EXPECT_EQ(damaged, "Cannot read image \"" + cut + "\": the file is damaged or truncated");
    EXPECT_EQ(kvtest::MessageOf([&] { kv::TPnmRowSource::Open(cut); }), damaged);
    const std::pair<const char*, std::string> others[] = {
        // Samples of other than 8 bits: read whole first.
        {"deep.ppm", "P6\n2 2\n65535\n" + Noise(24)},
        {"narrow.pgm", "P5\n2 2\n15\n" + std::string(4, '\x0F')},
        {"plain.ppm", "P3\n1 1\n255\n1 2 3\n"},
        {"joined.ppm", "P6x1 1\n255\n" + Noise(3)},
        {"other.bmp", "BM" + Noise(60)},
    };
    for (const auto& [name, bytes] : others) {
        SCOPED_TRACE(name);
        const std::string file = dir.File(name);
        std::ofstream(file, std::ios::binary) << bytes;
        EXPECT_EQ(kv::TPnmRowSource::Open(file), nullptr);
    }
    EXPECT_EQ(kv::TPnmRowSource::Open(dir.File("missing.ppm")), nullptr);
}

// A file cut short after it was opened stops each writer with the general
// road's message; the file that was there stays as it was.
TEST(PnmRowSource, FileCutWhileReadKeepsTheOldFile) {
    kv::InitializeImageLibrary();
    kvtest::TempDir dir;
    const std::string in = dir.File("in.ppm");
    std::ofstream(in, std::ios::binary) << Pnm("P6", 1000, 300, Noise(1000 * 300 * 3));
    const std::string damaged =
        "Cannot read image \"" + in + "\": the file is damaged or truncated";
    for (const TWriterCase& writer : WriterCases) {
        SCOPED_TRACE(writer.name);
        const auto rows = kv::TPnmRowSource::Open(in);
        ASSERT_NE(rows, nullptr);
        std::filesystem::resize_file(in, 1000 * 3 * 250);
        const std::string out = dir.File(std::string("old.") + writer.ext);
        std::ofstream(out, std::ios::binary) << "old";
        const int index = writer.afterLibrary ? kv::LibraryEntryCount() + writer.afterLibrary : 1;
        kv::TSaveOptions options;
        options.NameAsGiven = true;
        EXPECT_EQ(kvtest::MessageOf([&] { kv::SaveRows(*rows, out, index, options); }), damaged);
        EXPECT_EQ(kvtest::ReadFileBytes(out), std::vector<uint8_t>({'o', 'l', 'd'}));
        std::filesystem::resize_file(in, 0);
        std::ofstream(in, std::ios::binary) << Pnm("P6", 1000, 300, Noise(1000 * 300 * 3));
    }
}

} // namespace

// The command line's direct road from a binary PGM/PPM file into the
// library's picture gives the picture the general road gives (read as a
// device-dependent bitmap, then copied into the library), and refuses a cut
// file with the same message; its JPEG, BMP, PNG, MNG, TIFF and GIF, written
// row by row from the file, and its GIF, read at once in 24 bits, are the
// files the writers make of the general road's picture.
#include "app/LibraryPnmRead.h"
#include "formats/ImageLibrary.h"
#include "gif/SaveGifFile.h"
#include "readers/ImageImport.h"
#include "shell/SaveDispatch.h"
#include "support/ExceptionText.h"
#include "support/TempDir.h"
#include "writers/Bmp2Tiff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

// Fixed seed 11, so the same count always gives the same bytes, and a shorter call gives the start
// of a longer one; the direct and general roads therefore read identical files.
std::string Noise(size_t count) {
    std::mt19937 random(11);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = char(random() & 0xFF);
    return bytes;
}

// One binary PGM/PPM case: magic is "P5" or "P6", and channels is the number of bytes per pixel,
// so the file carries width × height × channels samples after its header.
struct TCase {
    const char* name;
    const char* magic;
    int32_t width, height, channels;
};

class LibraryPnmRead : public testing::TestWithParam<TCase> {};

// The same file is read twice: by the direct road, and by ReadImageFile followed by Assign into a
// TLinearBitmap. Format, size and every row's bytes must match, and the ASSERT in the loop stops
// at the first row that differs.
TEST_P(LibraryPnmRead, GivesTheGeneralRoadsPicture) {
    const TCase& c = GetParam();
    kvtest::TempDir dir;
    const std::string file = dir.File("in.pnm");
    // The header holds a comment line, so the direct reader must skip it as the general one does;
    // for Colour the 37 × 29 × 3 = 3183 noise bytes follow "255\n". The unnamed stream is closed,
    // and its bytes flushed, at the end of this statement, before either reader opens the file.
    std::ofstream(file, std::ios::binary)
        << c.magic << "\n# comment\n"
        << c.width << " " << c.height << "\n255\n"
        << Noise(size_t(c.width) * size_t(c.height) * size_t(c.channels));
    // A null result would mean the direct road declined the file, so the comparison below would be
    // meaningless.
    const auto direct = kv::ReadPnmAsLibraryPicture(file);
    ASSERT_NE(direct, nullptr);
    const auto bitmap = kv::ReadImageFile(file, nullptr);
    kv::TLinearBitmap general;
    general.Assign(*bitmap);
    ASSERT_EQ(direct->PixelFormat, general.PixelFormat);
    ASSERT_EQ(direct->Width, general.Width);
    ASSERT_EQ(direct->Height, general.Height);
    // Compares general.BytesPerLine bytes of each row, so the two pictures must agree on every
    // byte the general picture keeps for a row.
    for (int32_t y = 0; y < general.Height; ++y)
        ASSERT_EQ(
            std::memcmp(direct->RowPointer(y), general.RowPointer(y), size_t(general.BytesPerLine)),
            0)
            << "row " << y;
}

// ManyBlocks gives 1000 × 300 × 3 = 900000 samples, far more than the small cases, so the file
// cannot be taken in one small piece.
INSTANTIATE_TEST_SUITE_P(Files, LibraryPnmRead,
                         testing::Values(TCase{"Colour", "P6", 37, 29, 3},
                                         TCase{"Grey", "P5", 41, 13, 1},
                                         TCase{"ManyBlocks", "P6", 1000, 300, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TRowsCase {
    const char* name;
    std::string file; // the whole PGM/PPM file
};

// Always writes a maximum of 255 (one byte per sample) and no comment line.
std::string Pnm(const char* magic, int32_t w, int32_t h, const std::string& samples) {
    return std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
           samples;
}

// Grey throughout (B = G = R) except, when colourAt is inside, one pixel.
std::string GreyRgb(int32_t w, int32_t h, int64_t colourAt) {
    // Each noise byte is repeated for all three channels, which makes a P6 file whose pixels are
    // all grey.
    std::string s;
    const std::string grey = Noise(size_t(w) * size_t(h));
    for (size_t i = 0; i < grey.size(); ++i)
        s += std::string(3, grey[i]);
    // Flipping the low bit of the pixel's first byte makes it differ by one from the other two.
    // For GreyButTheLastPixel, colourAt = 23 × 17 − 1 = 390, which is byte 1170, the last pixel; a
    // colourAt of −1 leaves the picture all grey.
    if (colourAt >= 0) s[size_t(colourAt) * 3] = char(s[size_t(colourAt) * 3] ^ 1);
    return s;
}

class StreamedFromRows : public testing::TestWithParam<TRowsCase> {
protected:
    // Runs once before any test in the suite, so the library-backed writers below are initialised
    // before they are called.
    static void SetUpTestSuite() { kv::InitializeImageLibrary(); }
};

// The streamed TIFF must equal, byte for byte, what SaveTiffFile writes from the general road's
// bitmap, without any copy into a TLinearBitmap.
TEST_P(StreamedFromRows, TiffIsTheWritersFileOfTheGeneralRoadsPicture) {
    kvtest::TempDir dir;
    const std::string in = dir.File("in.pnm");
    std::ofstream(in, std::ios::binary) << GetParam().file;
    const std::string streamed = dir.File("streamed.tif");
    ASSERT_TRUE(kv::SavePnmAsTiff(in, streamed));
    const auto bitmap = kv::ReadImageFile(in, nullptr);
    const std::string expected = dir.File("general.tif");
    kv::SaveTiffFile(expected, bitmap.get());
    EXPECT_TRUE(kvtest::ReadFileBytes(streamed) == kvtest::ReadFileBytes(expected));
}

// The expected file comes from the TLinearBitmap copy of the general road's picture, so the
// streamed writer must match the library writer's output exactly.
TEST_P(StreamedFromRows, BmpIsTheLibraryWritersFileOfTheGeneralRoadsPicture) {
    kvtest::TempDir dir;
    const std::string in = dir.File("in.pnm");
    std::ofstream(in, std::ios::binary) << GetParam().file;
    const std::string streamed = dir.File("streamed.bmp");
    ASSERT_TRUE(kv::SavePnmAsLibraryBmp(in, streamed));
    const auto bitmap = kv::ReadImageFile(in, nullptr);
    kv::TLinearBitmap general;
    general.Assign(*bitmap);
    const std::string expected = dir.File("general.bmp");
    general.SaveToFile(expected);
    EXPECT_TRUE(kvtest::ReadFileBytes(streamed) == kvtest::ReadFileBytes(expected));
}

// Both files are saved through the same entry, LibraryEntryCount() + 3, so any difference can only
// come from the pictures the two readers give.
TEST_P(StreamedFromRows, GifOfThe24BitReadingIsTheGeneralRoadsFile) {
    kvtest::TempDir dir;
    const std::string in = dir.File("in.pnm");
    std::ofstream(in, std::ios::binary) << GetParam().file;
    const auto direct = kv::ReadPnmAs24BitBitmap(in);
    ASSERT_NE(direct, nullptr);
    const std::string streamed = dir.File("direct.gif");
    kv::SaveResultImage(*direct, streamed, kv::LibraryEntryCount() + 3);
    const auto general = kv::ReadImageFile(in, nullptr);
    const std::string expected = dir.File("general.gif");
    kv::SaveResultImage(*general, expected, kv::LibraryEntryCount() + 3);
    EXPECT_TRUE(kvtest::ReadFileBytes(streamed) == kvtest::ReadFileBytes(expected));
}

// The rows go to the reduction once, or twice for the methods that make
// their palette from the picture; every dither keeps its own state per row.
TEST_P(StreamedFromRows, GifIsTheWritersFileOfTheGeneralRoadsPictureForEveryReduction) {
    kvtest::TempDir dir;
    const std::string in = dir.File("in.pnm");
    std::ofstream(in, std::ios::binary) << GetParam().file;
    // Six reduction and dither pairs, each reduction with a different dither, so every dither is
    // checked with a reduction that makes its palette from the picture and with one that does not.
    const std::pair<kv::TReductionMethod, kv::TDitherMethod> ways[] = {
        {kv::rdHalftone256, kv::dtFloydSteinberg},
        {kv::rdQuantize, kv::dtStucki},
        {kv::rdQuantizeSystem, kv::dtNearest},
        {kv::rdWeb216, kv::dtBurkes},
        {kv::rdGray256, kv::dtSierra},
        {kv::rdMonochrome, kv::dtJaJuNi}};
    for (const auto& [reduction, dither] : ways) {
        // The enum values are printed as numbers so that a failure names the pair it came from.
        SCOPED_TRACE("reduction " + std::to_string(int(reduction)) + ", dither " +
                     std::to_string(int(dither)));
        // The same two file names are reused on every pass and overwritten each time.
        const std::string streamed = dir.File("streamed.gif");
        ASSERT_TRUE(kv::SavePnmAsGif(in, streamed, reduction, dither));
        const auto general = kv::ReadImageFile(in, nullptr);
        const std::string expected = dir.File("general.gif");
        kv::SaveGifFile(*general, expected, reduction, dither);
        EXPECT_TRUE(kvtest::ReadFileBytes(streamed) == kvtest::ReadFileBytes(expected));
    }
    // Keeping every colour needs the whole picture: the general road's.
    EXPECT_FALSE(kv::SavePnmAsGif(in, dir.File("none.gif"), kv::rdNone, kv::dtNearest));
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.gif")));
}

// The JPEG encoder is lossy, yet the bytes must still be equal, so both roads must hand it the
// same pixels with the same settings.
TEST_P(StreamedFromRows, JpegIsTheLibraryWritersFileOfTheGeneralRoadsPicture) {
    kvtest::TempDir dir;
    const std::string in = dir.File("in.pnm");
    std::ofstream(in, std::ios::binary) << GetParam().file;
    const std::string streamed = dir.File("streamed.jpg");
    ASSERT_TRUE(kv::SavePnmAsLibraryJpeg(in, streamed));
    const auto bitmap = kv::ReadImageFile(in, nullptr);
    kv::TLinearBitmap general;
    general.Assign(*bitmap);
    const std::string expected = dir.File("general.jpg");
    general.SaveToFile(expected);
    EXPECT_TRUE(kvtest::ReadFileBytes(streamed) == kvtest::ReadFileBytes(expected));
}

// The general picture is read once, and each extension's streamed file is compared with SaveToFile
// given a name with that same extension.
TEST_P(StreamedFromRows, PngAndMngAreTheLibraryWritersFilesOfTheGeneralRoadsPicture) {
    kvtest::TempDir dir;
    const std::string in = dir.File("in.pnm");
    std::ofstream(in, std::ios::binary) << GetParam().file;
    const auto bitmap = kv::ReadImageFile(in, nullptr);
    kv::TLinearBitmap general;
    general.Assign(*bitmap);
    for (const char* ext : {"png", "mng"}) {
        SCOPED_TRACE(ext);
        const std::string streamed = dir.File(std::string("streamed.") + ext);
        ASSERT_TRUE(kv::SavePnmAsLibraryPng(in, streamed));
        const std::string expected = dir.File(std::string("general.") + ext);
        general.SaveToFile(expected);
        EXPECT_TRUE(kvtest::ReadFileBytes(streamed) == kvtest::ReadFileBytes(expected));
    }
}

// The cases include a P6 file whose pixels are all grey and ones with a single coloured pixel.
// ColourOnlyInTheLastRow puts that pixel at 200 × 29 + 5 = 5805, pixel 5 of row 29, the last row.
INSTANTIATE_TEST_SUITE_P(
    Files, StreamedFromRows,
    testing::Values(
        TRowsCase{"Colour", Pnm("P6", 37, 29, Noise(37 * 29 * 3))},
        TRowsCase{"GreyFile", Pnm("P5", 41, 13, Noise(41 * 13))},
        TRowsCase{"ColourFileAllGrey", Pnm("P6", 23, 17, GreyRgb(23, 17, -1))},
        TRowsCase{"GreyButTheLastPixel", Pnm("P6", 23, 17, GreyRgb(23, 17, 23 * 17 - 1))},
        // Grey beyond the bytes that come with the header.
        TRowsCase{"ColourOnlyInTheLastRow", Pnm("P6", 200, 30, GreyRgb(200, 30, 200 * 29 + 5))},
        TRowsCase{"ManyBlocks", Pnm("P6", 1000, 300, Noise(1000 * 300 * 3))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamedFromRowsRefusal, LeavesOtherFilesAndWritersToTheGeneralRoad) {
    // This is a plain TEST with no suite set-up, so it starts the library itself.
    kv::InitializeImageLibrary();
    kvtest::TempDir dir;
    // A cut file is refused at once as the general road refuses it, before
    // anything is written.
    const std::string cut = dir.File("cut.ppm");
    // The header promises 10 × 10 × 3 = 300 samples, but only 100 follow.
    std::ofstream(cut, std::ios::binary) << "P6\n10 10\n255\n" << Noise(100);
    // MessageOf gives the text of what the call throws; the general road's message is the one
    // every streamed writer must repeat.
    const std::string damaged = kvtest::MessageOf([&] { kv::ReadImageFile(cut, nullptr); });
    EXPECT_EQ(damaged, "Cannot read image \"" + cut + "\": the file is damaged or truncated");
    EXPECT_EQ(kvtest::MessageOf([&] { kv::SavePnmAsLibraryJpeg(cut, dir.File("cut.jpg")); }),
              damaged);
    EXPECT_EQ(kvtest::MessageOf([&] { kv::SavePnmAsTiff(cut, dir.File("cut.tif")); }), damaged);
    EXPECT_EQ(kvtest::MessageOf([&] { kv::SavePnmAsLibraryBmp(cut, dir.File("cut.bmp")); }),
              damaged);
    EXPECT_EQ(kvtest::MessageOf([&] { kv::SavePnmAsLibraryPng(cut, dir.File("cut.png")); }),
              damaged);
    EXPECT_FALSE(std::filesystem::exists(dir.File("cut.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("cut.bmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("cut.tif")));
    // Samples of other than 8 bits are read whole first, by the general road.
    const std::string deep = dir.File("deep.ppm");
    // A maximum of 65535 means two bytes per sample: 2 × 2 × 3 × 2 = 24 bytes, so the file is
    // complete. The streamed savers still return false rather than throwing, which leaves the file
    // to the general road.
    std::ofstream(deep, std::ios::binary) << "P6\n2 2\n65535\n" << Noise(24);
    EXPECT_FALSE(kv::SavePnmAsLibraryPng(deep, dir.File("deep.png")));
    EXPECT_FALSE(kv::SavePnmAsTiff(deep, dir.File("deep.tif")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("deep.png")));
    const std::string whole = dir.File("whole.ppm");
    // A complete 8-bit 4 × 4 file, 48 bytes; the JPEG saver declines it because the output is
    // named ".bmp".
    std::ofstream(whole, std::ios::binary) << Pnm("P6", 4, 4, Noise(48));
    EXPECT_FALSE(kv::SavePnmAsLibraryJpeg(whole, dir.File("whole.bmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("cut.jpg")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("whole.bmp")));
}

TEST(LibraryPnmReadRefusal, CutFileAndOtherFiles) {
    kvtest::TempDir dir;
    const std::string cut = dir.File("cut.ppm");
    // Cut the same way as above, with 100 bytes where 300 are due; the direct reader must throw
    // exactly the message the general one throws.
    std::ofstream(cut, std::ios::binary) << "P6\n10 10\n255\n" << Noise(100);
    EXPECT_EQ(kvtest::MessageOf([&] { kv::ReadPnmAsLibraryPicture(cut); }),
              kvtest::MessageOf([&] { kv::ReadImageFile(cut, nullptr); }));
    // 16-bit samples are scaled down as the general road scales them.
    const std::string wide = dir.File("wide.ppm");
    // One pixel whose 16-bit samples are R = 0x8180, G = 0x00FF and B = 0xFFFF; the expected
    // values below show that scaling truncates rather than rounds.
    std::ofstream(wide, std::ios::binary) << "P6\n1 1\n65535\n"
                                          << std::string("\x81\x80\x00\xFF\xFF\xFF", 6);
    const auto picture = kv::ReadPnmAsLibraryPicture(wide);
    ASSERT_NE(picture, nullptr);
    // Row bytes run blue, green, red; 0xFFFF × 255 / 65535 is exactly 255.
    EXPECT_EQ(picture->RowPointer(0)[0], 0xFF); // blue
    EXPECT_EQ(picture->RowPointer(0)[1], 0);    // green: 0x00FF × 255 / 65535 = 0.99
    EXPECT_EQ(picture->RowPointer(0)[2], 128);  // red: 0x8180 gives 128.996
    // Not for this road: the general one says why.
    EXPECT_EQ(kv::ReadPnmAsLibraryPicture(dir.Path().string()), nullptr);
}

} // namespace

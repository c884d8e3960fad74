// The command line's direct road from a binary PGM/PPM file into the
// library's picture gives the picture the general road gives (read as a
// device-dependent bitmap, then copied into the library), and refuses a cut
// file with the same message.
#include "app/LibraryPnmRead.h"
#include "platform/qt/ImageImport.h"
#include "support/ExceptionText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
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

struct TCase {
    const char* name;
    const char* magic;
    int32_t width, height, channels;
};

class LibraryPnmRead : public testing::TestWithParam<TCase> {};

TEST_P(LibraryPnmRead, GivesTheGeneralRoadsPicture) {
    const TCase& c = GetParam();
    kvtest::TempDir dir;
    const std::string file = dir.File("in.pnm");
    std::ofstream(file, std::ios::binary)
        << c.magic << "\n# comment\n"
        << c.width << " " << c.height << "\n255\n"
        << Noise(size_t(c.width) * size_t(c.height) * size_t(c.channels));
    const auto direct = kv::ReadPnmAsLibraryPicture(file);
    ASSERT_NE(direct, nullptr);
    const auto bitmap = kv::ReadImageFile(file, nullptr);
    kv::TLinearBitmap general;
    general.Assign(*bitmap);
    ASSERT_EQ(direct->PixelFormat, general.PixelFormat);
    ASSERT_EQ(direct->Width, general.Width);
    ASSERT_EQ(direct->Height, general.Height);
    for (int32_t y = 0; y < general.Height; ++y)
        ASSERT_EQ(
            std::memcmp(direct->RowPointer(y), general.RowPointer(y), size_t(general.BytesPerLine)),
            0)
            << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(Files, LibraryPnmRead,
                         testing::Values(TCase{"Colour", "P6", 37, 29, 3},
                                         TCase{"Grey", "P5", 41, 13, 1},
                                         TCase{"ManyBlocks", "P6", 1000, 300, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LibraryPnmReadRefusal, CutFileAndOtherFiles) {
    kvtest::TempDir dir;
    const std::string cut = dir.File("cut.ppm");
    std::ofstream(cut, std::ios::binary) << "P6\n10 10\n255\n" << Noise(100);
    EXPECT_EQ(kvtest::MessageOf([&] { kv::ReadPnmAsLibraryPicture(cut); }),
              kvtest::MessageOf([&] { kv::ReadImageFile(cut, nullptr); }));
    // Not for this road: the general one reads them.
    const std::string wide = dir.File("wide.ppm");
    std::ofstream(wide, std::ios::binary) << "P6\n1 1\n65535\n" << Noise(6);
    EXPECT_EQ(kv::ReadPnmAsLibraryPicture(wide), nullptr);
    EXPECT_EQ(kv::ReadPnmAsLibraryPicture(dir.Path().string()), nullptr);
}

} // namespace

// Our binary PGM/PPM reader against Qt's reader of the same files: the same
// bitmap, byte for byte, and the same refusal of cut files; headers it does
// not take go on to the general reader.
#include "platform/core/Exceptions.h"
#include "platform/qt/ImageImport.h"
#include "platform/qt/QtImageReader.h"
#include "support/ExceptionText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

namespace {

std::string Noise(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = char(random() & 0xFF);
    return bytes;
}

void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

std::unique_ptr<plat::TBitmap> ReadOurs(const std::string& name) {
    return kv::ReadImageFile(name, [](const std::string&) -> std::unique_ptr<plat::TBitmap> {
        ADD_FAILURE() << "handed on to the general reader";
        return nullptr;
    });
}

struct TPnmCase {
    const char* name;
    std::string header;
    size_t width, height, channels;
};

class OwnPnmReader : public testing::TestWithParam<TPnmCase> {};

TEST_P(OwnPnmReader, GivesTheBitmapQtGives) {
    const TPnmCase& c = GetParam();
    kvtest::TempDir dir;
    const std::string file = dir.File("picture.pnm");
    // Trailing bytes after the pixels are ignored by both.
    Write(file, c.header + Noise(c.width * c.height * c.channels, 7) + "tail");
    const auto ours = ReadOurs(file);
    const auto qt = kv::ReadImageWithQt(file);
    ASSERT_EQ(ours->Width(), qt->Width());
    ASSERT_EQ(ours->Height(), qt->Height());
    ASSERT_EQ(ours->PixelFormat(), qt->PixelFormat());
    ASSERT_EQ(ours->BitsPerPixel(), qt->BitsPerPixel());
    const size_t rowBytes = (size_t(ours->Width()) * size_t(ours->BitsPerPixel()) + 7) / 8;
    for (int32_t y = 0; y < ours->Height(); ++y)
        ASSERT_EQ(std::memcmp(ours->ScanLine(y), qt->ScanLine(y), rowBytes), 0) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, OwnPnmReader,
    testing::Values(TPnmCase{"Colour", "P6\n3 2\n255\n", 3, 2, 3},
                    TPnmCase{"Grey", "P5\n5 3\n255\n", 5, 3, 1},
                    TPnmCase{"CommentsAndTabs", "P6\n# made by hand\n7\t4 # size\n255\r", 7, 4, 3},
                    TPnmCase{"ManyBlocks", "P6 700 211 255\n", 700, 211, 3},
                    TPnmCase{"OneColumn", "P5 1 3000 255 ", 1, 3000, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OwnPnmReaderRefusal, CutPixelsAreRefusedAsQtsPathRefusesThem) {
    kvtest::TempDir dir;
    for (const std::string header : {"P6\n40 30\n255\n", "P5\n40 30\n255\n"}) {
        const std::string file = dir.File("cut.pnm");
        Write(file, header + Noise(40 * 29, 3));
        const std::string ours = kvtest::MessageOf([&] { ReadOurs(file); });
        EXPECT_EQ(ours, "Cannot read image \"" + file + "\": the file is damaged or truncated");
        EXPECT_EQ(ours, kvtest::MessageOf([&] { kv::ReadImageWithQt(file); }));
    }
}

TEST(OwnPnmReaderRefusal, OtherHeadersGoToTheGeneralReader) {
    kvtest::TempDir dir;
    for (const std::string& bytes :
         {std::string("P6\n2 2\n65535\n") + Noise(24, 1),
          std::string("P6\n2 2\n15\n") + Noise(12, 1), std::string("P3\n1 1\n255\n1 2 3\n"),
          std::string("P4\n8 1\n\xAA"), std::string("P6\n0 2\n255\n")}) {
        const std::string file = dir.File("other.pnm");
        Write(file, bytes);
        bool handedOn = false;
        kv::ReadImageFile(file, [&](const std::string& name) {
            handedOn = name == file;
            return std::make_unique<plat::TBitmap>();
        });
        EXPECT_TRUE(handedOn) << bytes.substr(0, 12);
    }
}

TEST(OwnPnmReaderRefusal, WithoutTheGeneralReaderOtherFormatsAreRefusedByName) {
    kvtest::TempDir dir;
    const std::string file = dir.File("plain.ppm");
    Write(file, "P3\n1 1\n255\n1 2 3\n");
    EXPECT_EQ(kvtest::MessageOf([&] { kv::ReadImageFile(file, nullptr); }),
              "Cannot read image \"" + file +
                  "\": this kind of picture is read by the desktop libraries, which this "
                  "program runs without");
}

} // namespace

// Our binary PGM/PPM reader against Qt's reader of the same files: the same
// bitmap, byte for byte, and the same refusal of cut files; other maximum
// values against ImageMagick; damaged files refused; the plain and bitmap
// forms (P1 to P4) go on to the general reader.
#include "PnmFuzzCase.h"
#include "platform/core/Exceptions.h"
#include "readers/ImageImport.h"
#include "readers/qt/QtImageReader.h"
#include "support/ExceptionText.h"
#include "support/ImageMagick.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>

namespace {

// Each byte is the low 8 bits of a seeded mt19937 draw, so the same seed gives the same bytes on
// every run and a failing case repeats exactly.
std::string Noise(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = char(random() & 0xFF);
    return bytes;
}

// Binary mode keeps bytes such as '\r' and '\0' as they are, and the temporary stream closes at
// the end of the statement, so the file is complete before any reader opens it.
void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// The fallback records a failure and returns null, so any file our reader hands on instead of
// reading fails the test.
std::unique_ptr<plat::TBitmap> ReadOurs(const std::string& name) {
    return kv::ReadImageFile(name, [](const std::string&) -> std::unique_ptr<plat::TBitmap> {
        ADD_FAILURE() << "handed on to the general reader";
        return nullptr;
    });
}

// width, height and channels repeat what the header declares; the test derives the pixel byte
// count from them, e.g. Colour needs 3*2*3 = 18 bytes.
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
    // Only the bytes that hold pixels are compared, with bits rounded up to whole bytes, so any
    // padding after a row is left out; e.g. 7 pixels at 24 bits give (168 + 7) / 8 = 21 bytes.
    const size_t rowBytes = (size_t(ours->Width()) * size_t(ours->BitsPerPixel()) + 7) / 8;
    for (int32_t y = 0; y < ours->Height(); ++y)
        ASSERT_EQ(std::memcmp(ours->ScanLine(y), qt->ScanLine(y), rowBytes), 0) << "row " << y;
}

// The headers vary the separators (newline, single space, tab, a comment, '\r' after the maximum)
// and the shape: 700*211*3 = 443100 pixel bytes, or 3000 rows of one byte each.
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
    // 40*30 pixels need 3600 bytes in P6 and 1200 in P5, but only 40*29 = 1160 follow, so both
    // headers promise more than the file holds.
    for (const std::string header : {"P6\n40 30\n255\n", "P5\n40 30\n255\n"}) {
        const std::string file = dir.File("cut.pnm");
        Write(file, header + Noise(40 * 29, 3));
        const std::string ours = kvtest::MessageOf([&] { ReadOurs(file); });
        EXPECT_EQ(ours, "Cannot read image \"" + file + "\": the file is damaged or truncated");
        // Qt's reader must give exactly the same message, not just some refusal.
        EXPECT_EQ(ours, kvtest::MessageOf([&] { kv::ReadImageWithQt(file); }));
    }
}

TEST(OwnPnmReaderRefusal, OtherHeadersGoToTheGeneralReader) {
    kvtest::TempDir dir;
    for (const std::string& bytes :
         {std::string("P3\n1 1\n255\n1 2 3\n"), std::string("P4\n8 1\n\xAA")}) {
        const std::string file = dir.File("other.pnm");
        Write(file, bytes);
        bool handedOn = false;
        // handedOn is set only when the general reader gets this file's name; the empty bitmap it
        // returns lets the call finish.
        kv::ReadImageFile(file, [&](const std::string& name) {
            handedOn = name == file;
            return std::make_unique<plat::TBitmap>();
        });
        EXPECT_TRUE(handedOn) << bytes.substr(0, 12);
    }
}

// Samples of other maximum values are scaled to 8 bits as ImageMagick scales
// them (rounded down), 16-bit ones most significant byte first.
TEST(OwnPnmReader, OtherMaximumValuesReadAsImageMagickReadsThem) {
    kvtest::TempDir dir;
    // The 72 bytes fill the 16-bit P6 file (4*3*3 samples of 2 bytes); its first 36 bytes taken
    // mod 101 give samples 0..100 for the maximum of 100.
    const std::string noise = Noise(4 * 3 * 3 * 2, 11);
    std::string below100;
    for (char c : noise.substr(0, 4 * 3 * 3))
        below100 += char(uint8_t(c) % 101);
    for (const std::string& bytes :
         {"P6\n4 3\n65535\n" + noise, "P6\n4 3\n100\n" + below100,
          "P5\n6 3\n1000\n" + noise.substr(0, 36), "P5 12 3 1 " + std::string(36, '\1')}) {
        std::string fixed = bytes;
        // The samples are big-endian, so every second byte from the start of the pixels is a high
        // byte; keeping it at 0..2 bounds each sample at 2*256+255 = 767, below 1000.
        if (bytes.rfind("P5\n6 3\n1000", 0) == 0) // keep 16-bit samples at most 1000
            for (size_t i = bytes.find("1000\n") + 5; i < fixed.size(); i += 2)
                fixed[i] = char(uint8_t(fixed[i]) % 3);
        const std::string file = dir.File("wide.pnm");
        Write(file, fixed);
        const auto ours = ReadOurs(file);
        std::vector<uint8_t> rgb;
        for (int32_t y = 0; y < ours->Height(); ++y) {
            std::vector<uint8_t> bgrx(size_t(ours->Width()) * 4);
            // Each pixel arrives as 4 bytes B, G, R, X and is reordered to R, G, B for the
            // comparison; grey files are checked on all three channels.
            ours->ReadBGRX(0, y, ours->Width(), 1, bgrx.data());
            for (int32_t x = 0; x < ours->Width(); ++x)
                rgb.insert(rgb.end(),
                           {bgrx[size_t(x) * 4 + 2], bgrx[size_t(x) * 4 + 1], bgrx[size_t(x) * 4]});
        }
        EXPECT_EQ(rgb, kvtest::DecodeWithImageMagick(file)) << fixed.substr(0, 12);
    }
}

// Damaged files are refused at once, before their pixels are allocated.
TEST(OwnPnmReaderRefusal, DamagedFilesAreRefused) {
    kvtest::TempDir dir;
    struct Case {
        const char* why;
        std::string bytes;
    };
    // 536000000*3 bytes is about 1.6 GB; 0xFF exceeds the maximum 100; 0x03E9 is 1001, above 1000;
    // 16-bit rows need 40*2 bytes, so 29 rows are one short.
    const Case cases[] = {
        {"promises 1.6 GB in 22 bytes", "P6 536000000 1 255\nabc"},
        {"a sample above the maximum", std::string("P5 2 1 100\n\x64\xFF", 13)},
        {"a 16-bit sample above the maximum", std::string("P5 1 1 1000\n\x03\xE9", 14)},
        {"one row short", "P5\n40 30\n65535\n" + Noise(40 * 29 * 2, 3)},
        {"no width", "P6\n0 2\n255\n" + Noise(12, 1)},
        {"a maximum of 0", "P5 1 1 0\n\0"},
        {"a maximum above 65535", "P5 1 1 65536\n\0\0"},
        {"a header cut short", "P6\n# only a comment"},
        {"a number too long to hold", "P5 99999999999999999999 1 255\n\0"},
    };
    for (const Case& c : cases) {
        const std::string file = dir.File("damaged.pnm");
        Write(file, c.bytes);
        EXPECT_EQ(kvtest::MessageOf([&] { ReadOurs(file); }),
                  "Cannot read image \"" + file + "\": the file is damaged or truncated")
            << c.why;
    }
}

// A header with a long comment is read through a buffer, not byte by byte:
// 5 MB of comment take well under a second (a system call a byte took 10 s).
TEST(OwnPnmReader, LongCommentsAreReadQuickly) {
    kvtest::TempDir dir;
    const std::string file = dir.File("comment.pgm");
    // 5 << 20 is 5242880 comment bytes before a 2x1 grey picture with samples 0x10 and 0x20.
    Write(file, "P5\n#" + std::string(5 << 20, 'c') + "\n2 1 255\n\x10\x20");
    const auto start = std::chrono::steady_clock::now();
    const auto picture = ReadOurs(file);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(picture->Width(), 2);
    uint8_t bgrx[8];
    picture->ReadBGRX(0, 0, 2, 1, bgrx);
    // A grey sample shows up in the blue byte of each 4-byte BGRX pixel, at offsets 0 and 4.
    EXPECT_EQ(bgrx[0], 0x10);
    EXPECT_EQ(bgrx[4], 0x20);
}

// Inputs that cannot be read to an end are refused by name before any read.
TEST(OwnPnmReaderRefusal, PipesAndDevicesAreRefused) {
    kvtest::TempDir dir;
    const std::string fifo = dir.File("pipe.ppm");
    // Both entry points must name the FIFO in the same words; /dev/zero is the device case, whose
    // reads never reach an end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(kvtest::MessageOf([&] { kv::ReadImageFile(fifo, kv::ReadImageWithQt); }),
              "Cannot read image \"" + fifo + "\": it is a pipe (FIFO), not a picture file");
    EXPECT_EQ(kvtest::MessageOf([&] { kv::ReadImageWithQt(fifo); }),
              "Cannot read image \"" + fifo + "\": it is a pipe (FIFO), not a picture file");
    EXPECT_EQ(kvtest::MessageOf([&] { kv::ReadImageFile("/dev/zero", kv::ReadImageWithQt); }),
              "Cannot read image \"/dev/zero\": it is a device, not a picture file");
}

// Every input kept under fuzz/corpus/pnm is replayed through the fuzzer's check.
TEST(OwnPnmReader, SavedFuzzInputsHold) {
    int replayed = 0;
    // PnmRead returns an empty string when the check holds, otherwise text that is shown with the
    // file's path.
    for (const auto& entry : std::filesystem::directory_iterator(KV_FUZZ_CORPUS "/pnm")) {
        const std::vector<uint8_t> bytes = kvtest::ReadFileBytes(entry.path().string());
        EXPECT_EQ(kvfuzz::PnmRead(bytes.data(), bytes.size()), "") << entry.path();
        ++replayed;
    }
    // Without this count an empty or misplaced corpus directory would pass without replaying
    // anything.
    EXPECT_GT(replayed, 0);
}

TEST(OwnPnmReaderRefusal, WithoutTheGeneralReaderOtherFormatsAreRefusedByName) {
    kvtest::TempDir dir;
    const std::string file = dir.File("plain.ppm");
    Write(file, "P3\n1 1\n255\n1 2 3\n");
    // With no general reader, a P3 file gets its own refusal instead of a call to the fallback.
    EXPECT_EQ(kvtest::MessageOf([&] { kv::ReadImageFile(file, nullptr); }),
              "Cannot read image \"" + file +
                  "\": this kind of picture is read by the desktop libraries, which this "
                  "program runs without");
}

} // namespace

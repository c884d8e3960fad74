#include "WriterTestSupport.h"
#include "support/Decoders.h"

#include "platform/core/Exceptions.h"
#include "writers/ProgressiveJpeg.h"

#include <cstdio>
#include <cstdlib>

using namespace kvtest;

namespace {

class ProgressiveJpegTest : public TempDirTest {
protected:
    std::vector<uint8_t> Save(const plat::TBitmap& bitmap, const std::string& name = "out.jpg") {
        kv::SaveProgressiveJpeg(bitmap, Path(name));
        return ReadFileBytes(Path(name));
    }
};

// What libjpeg (the support library's reference decoder) reads of a file;
// a refusal fails the test.
TJpegFile Decode(const std::vector<uint8_t>& data) {
    TJpegFile d = ReadJpeg(data);
    EXPECT_TRUE(d.ok) << d.error;
    return d;
}

double MeanError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return a.empty() ? 0 : sum / double(a.size());
}

// A photograph-like picture: smooth gradients with a few hard edges, which a
// quality-47 JPEG keeps within a few levels on average.
std::unique_ptr<plat::TBitmap> Scene(int32_t width, int32_t height) {
    auto bitmap = std::make_unique<plat::TBitmap>();
    bitmap->SetPixelFormat(plat::pf24bit);
    bitmap->SetSize(width, height);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* px = bitmap->ScanLine(y);
        for (int32_t x = 0; x < width; ++x, px += 3) {
            const bool box = x > width / 3 && x < width / 2 && y > height / 4 && y < height / 2;
            px[0] = box ? 200 : uint8_t(255 * x / width);                       // blue
            px[1] = uint8_t(255 * y / height);                                  // green
            px[2] = box ? 30 : uint8_t(255 - 255 * (x + y) / (width + height)); // red
        }
    }
    return bitmap;
}

TEST_F(ProgressiveJpegTest, DecodesToThePictureAsAProgressiveQuality47File) {
    const auto scene = Scene(67, 45); // not a multiple of the 16-pixel MCU
    const TJpegFile d = Decode(Save(*scene));
    EXPECT_EQ(d.width, 67);
    EXPECT_EQ(d.height, 45);
    EXPECT_EQ(d.components, 3);
    EXPECT_TRUE(d.progressive);
    // Quality 47 costs a few levels at the edges; a swapped channel or a
    // shifted row costs tens.
    EXPECT_LT(MeanError(d.samples, RgbPixels(*scene)), 6.0);
}

TEST_F(ProgressiveJpegTest, QuantizationTablesAreTheStandardOnesAtQuality47) {
    // The JPEG standard's example tables (Annex K), scaled the IJG way for
    // quality 47: 5000 / 47 = 106 percent, rounded, at least 1.
    const uint16_t baseLuminance[64] = {
        16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
        14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
        18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    const uint16_t baseChrominance[64] = {
        17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
        99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    auto scaled = [](uint16_t base) { return uint16_t(std::max(1, (base * 106 + 50) / 100)); };
    const TJpegFile d = Decode(Save(*Scene(16, 16)));
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.luminance[i], scaled(baseLuminance[i]));
        EXPECT_EQ(d.chrominance[i], scaled(baseChrominance[i]));
    }
}

TEST_F(ProgressiveJpegTest, RedComesFromTheThirdByteOfEachPixel) {
    plat::TBitmap bitmap;
    bitmap.SetPixelFormat(plat::pf24bit);
    bitmap.SetSize(16, 16);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            uint8_t* px = bitmap.ScanLine(y) + 3 * x;
            px[0] = 0;   // blue
            px[1] = 0;   // green
            px[2] = 255; // red
        }
    const TJpegFile d = Decode(Save(bitmap));
    EXPECT_GT(d.samples[0], 240);
    EXPECT_LT(d.samples[2], 15);
}

TEST_F(ProgressiveJpegTest, FileIsTheOneCjpegMakesAtTheSameSettings) {
    // cjpeg from the same pixels, quality 47, progressive, float DCT: libjpeg's
    // own data stream, byte for byte.
    std::mt19937 random(2024);
    const auto bitmap = RandomBitmap(plat::pf24bit, 53, 38, random);
    WritePpm(Path("in.ppm"), 53, 38, RgbPixels(*bitmap));
    int status = -1;
    const std::string log =
        RunCommand("cjpeg -quality 47 -progressive -dct float -outfile " + Quote(Path("peer.jpg")) +
                       " " + Quote(Path("in.ppm")) + " 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(Save(*bitmap) == ReadFileBytes(Path("peer.jpg")));
}

// Every pixel format is compressed from its 24-bit conversion.
class ProgressiveJpegFormatTest : public ProgressiveJpegTest,
                                  public ::testing::WithParamInterface<plat::TPixelFormat> {};

TEST_P(ProgressiveJpegFormatTest, FileEqualsThatOfThe24BitEquivalent) {
    std::mt19937 random(300 + GetParam());
    const auto bitmap = RandomBitmap(GetParam(), 21, 19, random);
    EXPECT_EQ(Save(*bitmap, "format.jpg"), Save(*Converted(*bitmap, plat::pf24bit), "wide.jpg"));
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ProgressiveJpegFormatTest,
                         ::testing::Values(plat::pf1bit, plat::pf4bit, plat::pf8bit, plat::pf15bit,
                                           plat::pf16bit, plat::pf32bit, plat::pfDevice),
                         [](const auto& info) { return FormatName(info.param); });

TEST_F(ProgressiveJpegTest, FailuresAreExceptionsAndLeaveNoFile) {
    plat::TBitmap empty;
    const std::string name = Path("refused.jpg");
    EXPECT_EQ(MessageOf([&] { kv::SaveProgressiveJpeg(empty, name); }), "Bitmap is empty");
    EXPECT_FALSE(std::filesystem::exists(name));

    // libjpeg refuses images wider than 65500 pixels; its message comes
    // through, and the program goes on.
    plat::TBitmap tooWide;
    tooWide.SetPixelFormat(plat::pf24bit);
    tooWide.SetSize(65501, 1);
    EXPECT_EQ(MessageOf([&] { kv::SaveProgressiveJpeg(tooWide, name); }),
              "Maximum supported image dimension is 65500 pixels");
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(ProgressiveJpegTest, UncreatableFileRaisesTheFileCreationError) {
    EXPECT_THROW(kv::SaveProgressiveJpeg(*Scene(8, 8), Path("missing-folder/out.jpg")),
                 plat::EFCreateError);
}

} // namespace

// The platform's libjpeg compressor: what it hands the sink, and how the
// failures of libjpeg, the row source and the sink come out. The encoders
// built on it are checked against libjpeg's decoder in their own tests.
#include "platform/core/JpegCompressor.h"
#include "platform/core/Exceptions.h"
#include "support/ExceptionText.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace {

using plat::TJpegSettings;

// Rows of one repeated grey-blue pixel in the input's order.
struct TRows {
    explicit TRows(int32_t width, plat::TJpegInput input) {
        const size_t pixelBytes = input == plat::TJpegInput::Bgrx ? 4 : 3;
        const bool rgb = input == plat::TJpegInput::Rgb;
        row.assign(size_t(width) * pixelBytes, 0);
        for (size_t i = 0; i < row.size(); i += pixelBytes)
            row[i] = rgb ? 40 : 200, row[i + 1] = 120, row[i + 2] = rgb ? 200 : 40;
    }
    std::vector<uint8_t> row;
};

std::vector<uint8_t> Compress(const TJpegSettings& settings) {
    const TRows rows(settings.width, settings.input);
    std::vector<uint8_t> data;
    plat::CompressJpeg(
        settings, [&](int32_t) { return rows.row.data(); },
        [&](const uint8_t* bytes, size_t size) { data.insert(data.end(), bytes, bytes + size); });
    return data;
}

// The marker that starts the frame (baseline C0, progressive C2) and the
// number of components it declares.
std::pair<int, int> Frame(const std::vector<uint8_t>& jpeg) {
    for (size_t i = 2; i + 9 < jpeg.size(); i += 2 + (jpeg[i + 2] << 8 | jpeg[i + 3])) {
        if (jpeg[i] != 0xFF) break;
        if (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2) return {jpeg[i + 1], jpeg[i + 9]};
    }
    return {0, 0};
}

TEST(JpegCompressor, FramesFollowTheSettings) {
    TJpegSettings settings;
    settings.width = 300; // several output pieces for a large picture below
    settings.height = 40;
    const std::vector<uint8_t> colour = Compress(settings);
    ASSERT_GE(colour.size(), 4u);
    EXPECT_EQ(colour[0], 0xFF);
    EXPECT_EQ(colour[1], 0xD8);
    EXPECT_EQ(colour[colour.size() - 2], 0xFF);
    EXPECT_EQ(colour.back(), 0xD9);
    EXPECT_EQ(Frame(colour), std::make_pair(0xC0, 3));

    settings.grey = true;
    EXPECT_EQ(Frame(Compress(settings)), std::make_pair(0xC0, 1));
    settings.grey = false;
    settings.progressive = true;
    EXPECT_EQ(Frame(Compress(settings)), std::make_pair(0xC2, 3));
    // Four bytes a pixel with the fourth ignored, and red first, give the same file.
    TJpegSettings three = settings;
    three.input = plat::TJpegInput::Bgr;
    for (const auto input : {plat::TJpegInput::Bgrx, plat::TJpegInput::Rgb}) {
        settings.input = input;
        EXPECT_EQ(Compress(settings), Compress(three));
    }
}

TEST(JpegCompressor, LibjpegRefusalsCarryItsMessage) {
    TJpegSettings settings;
    settings.width = 70000; // above libjpeg's 65500
    settings.height = 1;
    const std::string message = kvtest::MessageOf([&] { Compress(settings); });
    EXPECT_NE(message.find("65500"), std::string::npos) << message;
}

// What the row source or the sink raises comes out unchanged, whenever it is
// raised; the sanitizer build shows that nothing stays allocated.
TEST(JpegCompressor, SourceAndSinkExceptionsPassThrough) {
    TJpegSettings settings;
    settings.width = 640;
    settings.height = 480;
    const TRows rows(settings.width, settings.input);
    for (int32_t failingRow : {0, 1, 479}) {
        SCOPED_TRACE(failingRow);
        EXPECT_THROW(plat::CompressJpeg(
                         settings,
                         [&](int32_t r) -> const uint8_t* {
                             if (r == failingRow) throw std::runtime_error("no row");
                             return rows.row.data();
                         },
                         [](const uint8_t*, size_t) {}),
                     std::runtime_error);
    }
    // Noise compresses badly, so the data comes in several pieces.
    std::vector<uint8_t> noise(size_t(settings.width) * 3 * settings.height);
    std::mt19937 random(9);
    for (uint8_t& b : noise)
        b = uint8_t(random());
    for (int failingPiece : {0, 1}) {
        SCOPED_TRACE(failingPiece);
        int pieces = 0;
        EXPECT_EQ(kvtest::MessageOf([&] {
                      plat::CompressJpeg(
                          settings,
                          [&](int32_t r) { return noise.data() + size_t(r) * settings.width * 3; },
                          [&](const uint8_t*, size_t) {
                              if (pieces++ == failingPiece) throw plat::EWriteError("disk full");
                          });
                  }),
                  "disk full");
    }
}

} // namespace

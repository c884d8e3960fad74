// Every picture is coded by our encoder, put into a one-strip TIFF as raw
// Group 4 data, and decoded by libtiff: the decoded bits must be the picture's.
#include "TestPages.h"

#include "documents/Group4Encoder.h"
#include "support/Decoders.h"
#include "support/Random.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using kvtest::TLineArt;

struct TCase {
    TLineArt kind;
    int32_t width;
    int32_t height;
};

void PrintTo(const TCase& c, std::ostream* out) {
    *out << kvtest::LineArtName(c.kind) << c.width << "x" << c.height;
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& bits, int32_t width, int32_t height) {
    kv::TGroup4Encoder encoder(width);
    const size_t rowBytes = (size_t(width) + 7) / 8;
    std::vector<uint8_t> data;
    for (int32_t y = 0; y < height; ++y) {
        encoder.EncodeRow(bits.data() + size_t(y) * rowBytes);
        // Taken in pieces, as the writers do.
        data.insert(data.end(), encoder.Output().begin(), encoder.Output().end());
        encoder.ClearOutput();
    }
    encoder.Finish();
    data.insert(data.end(), encoder.Output().begin(), encoder.Output().end());
    return data;
}

// The picture without its padding bits, which nobody decodes.
std::vector<uint8_t> Masked(std::vector<uint8_t> bits, int32_t width) {
    const size_t rowBytes = (size_t(width) + 7) / 8;
    if (width % 8 == 0) return bits;
    const uint8_t keep = uint8_t(0xFF << (8 - width % 8));
    for (size_t i = rowBytes - 1; i < bits.size(); i += rowBytes)
        bits[i] &= keep;
    return bits;
}

class Group4Encoder : public ::testing::TestWithParam<TCase> {};

TEST_P(Group4Encoder, LibtiffDecodesThePictureExactly) {
    const TCase c = GetParam();
    std::mt19937 random(kvtest::TestSeed(uint32_t(c.width * 31 + int(c.kind))));
    const std::vector<uint8_t> picture = MakeLineArt(c.kind, c.width, c.height, random);
    const std::vector<uint8_t> data = Encode(picture, c.width, c.height);
    kvtest::TempDir dir;
    const std::vector<uint8_t> decoded =
        kvtest::DecodeGroup4Strip(dir.File("g4.tif"), data, c.width, c.height);
    ASSERT_EQ(decoded.size(), picture.size()) << "libtiff could not decode the strip";
    const std::vector<uint8_t> expected = Masked(picture, c.width);
    const size_t rowBytes = (size_t(c.width) + 7) / 8;
    for (int32_t y = 0; y < c.height; ++y) {
        const auto at = ptrdiff_t(size_t(y) * rowBytes);
        ASSERT_TRUE(std::equal(expected.begin() + at, expected.begin() + at + ptrdiff_t(rowBytes),
                               decoded.begin() + at))
            << "first wrong row " << y;
    }
}

std::vector<TCase> Cases() {
    std::vector<TCase> cases;
    for (TLineArt kind : {TLineArt::White, TLineArt::Black, TLineArt::Random, TLineArt::Sparse,
                          TLineArt::Runs, TLineArt::Text, TLineArt::Stripes, TLineArt::Checker})
        for (int32_t width : {1, 7, 8, 9, 1728, 2480, 4961})
            cases.push_back({kind, width, width > 100 ? 97 : 40});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pictures, Group4Encoder, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                             return kvtest::LineArtName(info.param.kind) +
                                    std::to_string(info.param.width);
                         });

// The bits of the code tables matter only as a decoder reads them, which the
// pictures above check; the end of the data is fixed by the format: two EOL
// codes (000000000001 twice) padded to a byte.
TEST(Group4EncoderEnd, AnAllWhiteRowIsOneVerticalCodeThenTheEndOfBlock) {
    kv::TGroup4Encoder encoder(16);
    const uint8_t white[2] = {0, 0};
    encoder.EncodeRow(white);
    encoder.Finish();
    // 1 (V0 at the row's end), then 000000000001 000000000001, then 7 zero bits.
    const std::vector<uint8_t> expected = {0x80, 0x08, 0x00, 0x80};
    EXPECT_EQ(encoder.Output(), expected);
}

TEST(Group4ChangingPixels, AreFoundAcrossBytesAndPadding) {
    struct TRow {
        std::vector<uint8_t> bits;
        int32_t width;
        std::vector<int32_t> changes; // without the three closing widths
    };
    const TRow rows[] = {
        {{0x00}, 8, {}},
        {{0xFF}, 8, {0}},
        {{0x0F, 0xF0}, 16, {4, 12}},
        {{0x01, 0x80}, 16, {7, 9}},
        {{0xAA}, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        {{0x00, 0x7F}, 9, {}},     // the set padding bits lie past the width
        {{0xFF, 0x80}, 9, {0}},    // a black run up to the last pixel
        {{0xFF, 0x3F}, 10, {0, 8}} // ... and one that turns white on it
    };
    for (const TRow& row : rows) {
        std::vector<int32_t> changes;
        kv::ChangingPixels(row.bits.data(), row.width, changes);
        std::vector<int32_t> expected = row.changes;
        expected.insert(expected.end(), 3, row.width);
        EXPECT_EQ(changes, expected) << "width " << row.width;
    }
}

} // namespace

// The LZW encoder against its worked bytes and, for everything else, against
// giflib decoding the codes back to the same indices.
#include "gif/LZWEncoder.h"
#include "GifTestSupport.h"
#include "support/ExceptionText.h"
#include "support/ImageMagick.h"
#include "support/ParamName.h"
#include "support/Random.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace kvtest {
namespace {
using namespace kv;

std::vector<uint8_t> Encode(int bits, int32_t width, int32_t height,
                            const std::vector<uint8_t>& pixels, int colors) {
    plat::TMemoryStream stream;
    // An empty vector passes a null pixel pointer, as the empty-frame cases do.
    TLZWEncoder().Encode(stream, bits, width, height, pixels.empty() ? nullptr : pixels.data(),
                         colors);
    return stream.Bytes();
}

// The sub-block lengths after the size byte, up to and including the 0 terminator.
std::vector<int> BlockLengths(const std::vector<uint8_t>& data) {
    std::vector<int> lengths;
    // Starts at 1 to skip the minimum code size byte. Each length byte is followed by that many
    // data bytes.
    size_t at = 1;
    while (at < data.size()) {
        lengths.push_back(data[at]);
        if (data[at] == 0) break;
        at += size_t(data[at]) + 1;
    }
    return lengths;
}

TEST(LZWEncoder, OnePixelOfTwoColoursGivesTheWorkedBytes) {
    // Clear code 4, pixel 0 and end code 5, each 3 bits wide.
    EXPECT_EQ(Encode(1, 1, 1, {0}, 2), (std::vector<uint8_t>{0x02, 0x02, 0x44, 0x01, 0x00}));
}

struct EmptyCase {
    int bits;
    const uint8_t* pixels;
    int32_t width, height;
    std::vector<uint8_t> expected;
};
void PrintTo(const EmptyCase& c, std::ostream* out) {
    *out << c.bits << " bits " << c.width << "x" << c.height << (c.pixels ? "" : " no pixels");
}
class LZWEmptyFrame : public testing::TestWithParam<EmptyCase> {};

TEST_P(LZWEmptyFrame, WritesTheEndCodeAlone) {
    const EmptyCase& c = GetParam();
    plat::TMemoryStream stream;
    // 1 << bits colours, so only the empty frame is under test.
    TLZWEncoder().Encode(stream, c.bits, c.width, c.height, c.pixels, 1 << c.bits);
    EXPECT_EQ(stream.Bytes(), c.expected);
}

// One valid pixel, so the zero-width and zero-height cases pass a non-null pointer.
const uint8_t somePixel[1] = {0};
// With 1 bit the data is code size 2, one 1-byte block holding end code 5 (3 bits, 0x05), then the
// terminator. With 8 bits, end code 257 needs 9 bits: 0x01 in the first byte and the ninth bit as
// 0x01 in the second. No clear code comes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, LZWEmptyFrame,
    testing::Values(EmptyCase{1, nullptr, 4, 4, {0x02, 0x01, 0x05, 0x00}},   // end code 5, 3 bits
                    EmptyCase{1, somePixel, 0, 1, {0x02, 0x01, 0x05, 0x00}}, // no width
                    EmptyCase{1, somePixel, 1, 0, {0x02, 0x01, 0x05, 0x00}}, // no height
                    EmptyCase{8, nullptr, 1, 1, {0x08, 0x02, 0x01, 0x01, 0x00}}),
    kvtest::PrintedName()); // end code 257, 9 bits

class LZWMinimumCodeSize : public testing::TestWithParam<int> {};

TEST_P(LZWMinimumCodeSize, IsTheBitsPerPixelButAtLeastTwo) {
    const int bits = GetParam();
    const std::vector<uint8_t> data = Encode(bits, 1, 1, {0}, 1 << bits);
    // Bits 0 and 1 give 2, since a code size below 2 is raised to 2. Bits 0 also means 1 << 0 = 1
    // colour.
    EXPECT_EQ(data[0], bits < 2 ? 2 : bits);
}
INSTANTIATE_TEST_SUITE_P(Bits, LZWMinimumCodeSize, testing::Range(0, 9), kvtest::PrintedName());

struct BadPixelCase {
    const char* name;
    int bits;
    int colors;
    std::vector<uint8_t> pixels;
};
class LZWBadPixel : public testing::TestWithParam<BadPixelCase> {};

TEST_P(LZWBadPixel, RaisesColorNotInColorTable) {
    const BadPixelCase& c = GetParam();
    plat::TMemoryStream stream;
    EXPECT_EQ(MessageOf<GIFException>([&] {
                  TLZWEncoder().Encode(stream, c.bits, int32_t(c.pixels.size()), 1, c.pixels.data(),
                                       c.colors);
              }),
              "Color not in color table");
}
INSTANTIATE_TEST_SUITE_P(
    Cases, LZWBadPixel,
    testing::Values(BadPixelCase{"FirstPixelEqualsCount", 1, 2, {2, 0, 0}},
                    BadPixelCase{"LaterPixelEqualsCount", 1, 2, {0, 1, 0, 2}},
                    BadPixelCase{"ThreeColoursIndexThree", 2, 3, {0, 1, 2, 3}},
                    // A count beyond the code space would let index 4 pass as the clear code.
                    BadPixelCase{"PixelAtClearCode", 1, 256, {0, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LZWEncoder, BlockPackerRefusesReadAndSeek) {
    plat::TMemoryStream out;
    // TGIFWriter packs output into sub-blocks and only writes, so Read and Seek must raise.
    TGIFWriter writer(out);
    uint8_t b = 0;
    EXPECT_EQ(MessageOf<plat::Exception>([&] { writer.Read(&b, 1); }), "Invalid stream operation");
    EXPECT_EQ(MessageOf<plat::Exception>([&] { writer.Seek(0, plat::soBeginning); }),
              "Invalid stream operation");
}

// Random indices of a few sizes and colour counts, some long enough to pass
// the 4095-code reset many times, some repetitive enough to grow long strings.
struct RoundTripCase {
    int32_t width, height;
    int colors;
    bool runs; // long runs of one index instead of noise
};
void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.width << "x" << c.height << " " << c.colors << " colours"
         << (c.runs ? " runs" : " noise");
}
class LZWRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(LZWRoundTrip, GiflibDecodesTheSameIndices) {
    const RoundTripCase& c = GetParam();
    // The seed is mixed from the case fields, so each case has reproducible pixels.
    std::mt19937 random(TestSeed(uint32_t(c.width * 7919 + c.height * 31 + c.colors)));
    std::vector<uint8_t> pixels(size_t(c.width) * size_t(c.height));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] =
            c.runs && i > 0 && random() % 64 != 0 ? pixels[i - 1] : uint8_t(random() % c.colors);
    // The pixels go through a whole file so that giflib can decode them.
    const auto image = MakeFrameImage(c.width, c.height, pixels, c.colors);
    TempDir folder;
    const std::string file = folder.File("frame.gif");
    image->SaveToFile(file);
    Decoded decoded;
    ASSERT_TRUE(DecodeWithGiflib(file, decoded));
    EXPECT_EQ(decoded.indices, pixels);
    EXPECT_EQ(IdentifySize(file), std::to_string(c.width) + "x" + std::to_string(c.height));
}
// The 1000x1000 one-colour case is all zeros, the most repetitive input.
INSTANTIATE_TEST_SUITE_P(
    Cases, LZWRoundTrip,
    testing::Values(RoundTripCase{1, 1, 2, false}, RoundTripCase{2, 1, 2, false},
                    RoundTripCase{17, 3, 3, false}, RoundTripCase{255, 1, 2, true},
                    RoundTripCase{64, 64, 4, false}, RoundTripCase{101, 77, 16, false},
                    RoundTripCase{300, 300, 256, false}, RoundTripCase{301, 211, 256, true},
                    RoundTripCase{333, 333, 2, false}, RoundTripCase{499, 203, 129, false},
                    RoundTripCase{1000, 1000, 1, false}, RoundTripCase{640, 480, 32, true}),
    kvtest::PrintedName());

// The codes of an encoded frame as a GIF decoder reads them: widths start at
// size + 1 after each clear code and grow when the decoder's next table slot
// reaches 2^width, up to 12 bits.
struct CodeTrace {
    int clearCode = 0;
    std::vector<int> codes, widths;
};
CodeTrace ReadCodes(const std::vector<uint8_t>& encoded) {
    CodeTrace trace;
    // The first byte is the minimum code size.
    const int size = encoded[0];
    std::vector<uint8_t> bytes;
    // The payloads of all sub-blocks are joined, up to the 0 terminator.
    for (size_t at = 1; at < encoded.size() && encoded[at] != 0; at += size_t(encoded[at]) + 1)
        bytes.insert(bytes.end(), encoded.begin() + std::ptrdiff_t(at) + 1,
                     encoded.begin() + std::ptrdiff_t(at) + 1 + encoded[at]);
    const int clear = 1 << size, end = clear + 1;
    trace.clearCode = clear;
    int width = size + 1, next = clear + 2;
    bool first = true;
    size_t bit = 0;
    // Codes are read least significant bit first and may span bytes. Reading stops when fewer than
    // width bits remain or at the end code.
    while (bit + size_t(width) <= bytes.size() * 8) {
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            code |= ((bytes[bit / 8] >> (bit % 8)) & 1) << i;
        trace.codes.push_back(code);
        trace.widths.push_back(width);
        // A clear resets the width and the next free slot, and the code after it adds no entry.
        if (code == clear) {
            width = size + 1;
            next = clear + 2;
            first = true;
            continue;
        }
        if (code == end) break;
        // For size 2, next starts at 6 with width 3. The second code makes it 7 and the third
        // makes it 8 = 2^3, so the fourth code is read 4 bits wide.
        if (!first && ++next == (1 << width) && width < 12) ++width;
        first = false;
    }
    return trace;
}

class LZWReset : public testing::TestWithParam<int> {};

TEST_P(LZWReset, ClearsWhenTheNextFreeCodeReaches4095) {
    const int bits = GetParam();
    std::mt19937 random(TestSeed(uint32_t(100 + bits)));
    // 200000 pixels = 400 x 500, enough for several resets at every bit count.
    std::vector<uint8_t> pixels(200000);
    for (auto& p : pixels)
        p = uint8_t(random() % (1u << bits));
    const CodeTrace trace = ReadCodes(Encode(bits, 400, 500, pixels, 1 << bits));
    std::vector<size_t> clears;
    for (size_t i = 0; i < trace.codes.size(); ++i)
        if (trace.codes[i] == trace.clearCode) clears.push_back(i);
    ASSERT_GE(clears.size(), 4u);
    EXPECT_EQ(clears[0], 0u);
    for (size_t k = 1; k < clears.size(); ++k) {
        // Codes for free codes clear + 2 .. 4094 are stored, and the string
        // output while the next free code is 4095 is followed by the clear code.
        EXPECT_EQ(clears[k] - clears[k - 1] - 1, size_t(4096 - trace.clearCode - 2))
            << "reset " << k;
        EXPECT_EQ(trace.widths[clears[k] - 1], 12);
        EXPECT_EQ(trace.widths[clears[k]], 12);
        // After a clear the width drops back to size + 1. Size is at least 2, so 1 bit also gives
        // 3.
        EXPECT_EQ(trace.widths[clears[k] + 1], std::max(bits, 2) + 1);
    }
    // The last code must be the end code, clear + 1.
    EXPECT_EQ(trace.codes.back(), trace.clearCode + 1);
}
INSTANTIATE_TEST_SUITE_P(Bits, LZWReset, testing::Values(1, 2, 4, 8), kvtest::PrintedName());

TEST(LZWEncoder, DataOfWholeSubBlocksEndsWithTheTerminator) {
    // Look for a buffer whose code bytes fill whole sub-blocks exactly.
    std::mt19937 random(TestSeed(255));
    // The generator keeps running across n, so each try gets new pixels.
    for (int n = 300; n < 5000; ++n) {
        std::vector<uint8_t> pixels(static_cast<size_t>(n));
        for (auto& p : pixels)
            p = uint8_t(random() % 16);
        const std::vector<uint8_t> data = Encode(4, n, 1, pixels, 16);
        const std::vector<int> lengths = BlockLengths(data);
        // A last data block of exactly 255 bytes means the code bytes filled whole blocks.
        if (lengths.size() < 2 || lengths[lengths.size() - 2] != 255) continue;
        // Size byte, full blocks of 1 + 255 bytes, the terminator: nothing else.
        ASSERT_EQ(data.size(), 1 + (lengths.size() - 1) * 256 + 1);
        EXPECT_EQ(data.back(), 0);
        // The same pixels are saved as a file, and giflib must accept a terminator straight after
        // a full block.
        const auto image = MakeFrameImage(n, 1, pixels, 16);
        TempDir folder;
        image->SaveToFile(folder.File("blocks.gif"));
        Decoded decoded;
        ASSERT_TRUE(DecodeWithGiflib(folder.File("blocks.gif"), decoded));
        EXPECT_EQ(decoded.indices, pixels);
        return;
    }
    FAIL() << "no buffer of whole sub-blocks found";
}

TEST(LZWEncoder, EverySubBlockButTheLastIsFull) {
    std::vector<uint8_t> pixels(20000);
    std::mt19937 random(TestSeed(7));
    for (auto& p : pixels)
        p = uint8_t(random() % 200);
    // 20000 noise pixels of 200 colours give many sub-blocks.
    const std::vector<int> lengths = BlockLengths(Encode(8, 200, 100, pixels, 200));
    ASSERT_GE(lengths.size(), 3u);
    EXPECT_EQ(lengths.back(), 0);
    for (size_t i = 0; i + 2 < lengths.size(); ++i)
        EXPECT_EQ(lengths[i], 255) << "block " << i;
    // The last data block must not be empty, so no zero-length block comes before the terminator.
    EXPECT_GT(lengths[lengths.size() - 2], 0);
}

} // namespace
} // namespace kvtest

namespace kvtest {
namespace {
using namespace kv;

TEST(LZWHashTable, PrimarySlotIsTheRemainderForEveryKey) {
    // For key 100: 100 >> 4 = 6, 6 ^ 100 = 98, and 98 % 8009 = 98. All 2^20 keys are checked.
    for (uint32_t key = 0; key < (1u << 20); ++key)
        ASSERT_EQ(THashTable::Primary(key), int32_t(((key >> 4) ^ key) % 8009)) << "key " << key;
}

} // namespace
} // namespace kvtest

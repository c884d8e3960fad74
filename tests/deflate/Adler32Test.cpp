// Adler-32 against zlib's, including sums split across calls, on every
// vector level the processor has.
#include "support/KernelLevels.h"
#include "support/PngTestSupport.h"

#include "deflate/Adler32.h"
#include "deflate/DeflateKernels.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <zlib.h>

namespace {
using kvtest::Bytes;
using kvtest::RandomBytes;

TEST(Adler32, KnownValues) {
    kv::TAdler32 sum;
    kv::AdlerInit(sum);
    EXPECT_EQ(kv::AdlerValue(sum), 1u);
    kv::AdlerUpdate(sum, "abc", 3);
    EXPECT_EQ(kv::AdlerValue(sum), 0x024D0127u);
}

struct AdlerCase {
    const char* name;
    size_t length;
    int fill;        // -1: random bytes
    size_t lead = 0; // bytes before the others that leave the first sum at 65520
};

// count bytes adding up to 65519, which takes the first sum from 1 to 65520,
// the largest it can be after a reduction.
Bytes LeadToLargestFirstSum(size_t count) {
    Bytes b(count, 0);
    uint32_t left = 65519;
    for (auto& x : b) {
        x = uint8_t(std::min<uint32_t>(left, 255));
        left -= x;
    }
    return b;
}

class Adler32Against : public testing::TestWithParam<std::tuple<plat::TKernelLevel, AdlerCase>> {};

// Lengths around the run at which the sums are reduced, and all-0xFF input,
// which grows the sums fastest; on every level with a kernel of its own.
TEST_P(Adler32Against, ZlibInOneCallBytewiseAndSplit) {
    const auto& [level, c] = GetParam();
    KV_SKIP_WITHOUT_LEVEL(level);
    const plat::TKernelLevelGuard guard(level);
    ASSERT_EQ(kv::DeflateKernels().AdlerRun.Level, level);
    const unsigned seed = 99;
    std::mt19937 rng(seed);
    Bytes data = c.fill < 0 ? RandomBytes(c.length, rng) : Bytes(c.length, uint8_t(c.fill));
    if (c.lead > 0) {
        const Bytes lead = LeadToLargestFirstSum(c.lead);
        ASSERT_EQ(adler32(1, lead.data(), uInt(lead.size())) & 0xFFFF, 65520u);
        data.insert(data.begin(), lead.begin(), lead.end());
    }
    const uint32_t expected = uint32_t(adler32(1, data.data(), uInt(data.size())));

    kv::TAdler32 whole, bytewise, split;
    kv::AdlerUpdate(whole, data.data(), data.size());
    for (uint8_t b : data)
        kv::AdlerUpdateByte(bytewise, b);
    for (size_t at = 0; at < data.size();) {
        const size_t n =
            at == 0 && c.lead > 0 ? c.lead : std::min<size_t>(data.size() - at, rng() % 7000);
        if (n == 1)
            kv::AdlerUpdateByte(split, data[at]);
        else
            kv::AdlerUpdate(split, data.data() + at, n);
        at += n;
    }
    EXPECT_EQ(kv::AdlerValue(whole), expected);
    EXPECT_EQ(kv::AdlerValue(bytewise), expected);
    EXPECT_EQ(kv::AdlerValue(split), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, Adler32Against,
    testing::Combine(testing::Values(plat::TKernelLevel::Portable, plat::TKernelLevel::Avx2),
                     testing::Values(AdlerCase{"Empty", 0, -1}, AdlerCase{"One", 1, -1},
                                     AdlerCase{"RunMinusOne", 5551, 0xFF},
                                     AdlerCase{"Run", 5552, 0xFF},
                                     AdlerCase{"RunPlusOne", 5553, 0xFF},
                                     // One update that ends with the first sum at its
                                     // largest, then a run that only fits below 2^32
                                     // when the sums are reduced every 5552 bytes.
                                     AdlerCase{"RunOfFFAfterLargestFirstSum", 5553, 0xFF, 5553},
                                     AdlerCase{"ManyRunsOfFF", 100000, 0xFF},
                                     // Blocks of 32 and a few bytes over.
                                     AdlerCase{"Block", 32, 0xFF},
                                     AdlerCase{"BlocksAndTail", 32 * 7 + 5, -1},
                                     AdlerCase{"Random", 250000, -1})),
    [](const auto& info) {
        return std::string(plat::KernelLevelName(std::get<0>(info.param))) + "_" +
               std::get<1>(info.param).name;
    });

} // namespace

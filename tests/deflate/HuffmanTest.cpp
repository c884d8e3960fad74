// Bit output, the length-limited code construction and the dynamic header.
#include "support/PngTestSupport.h"

#include "deflate/HuffmanBitStream.h"

#include <gtest/gtest.h>
#include <map>
#include <queue>
#include <random>

namespace kv {
// For comparing and printing run-length results.
bool operator==(const TCodeLengthSymbol& a, const TCodeLengthSymbol& b) {
    // Defined in kv so argument-dependent lookup finds it when EXPECT_EQ compares vectors of
    // run-length symbols; two symbols match only if their extra value and extra bit count also
    // match.
    return a.Symbol == b.Symbol && a.Extra == b.Extra && a.ExtraBits == b.ExtraBits;
}
void PrintTo(const TCodeLengthSymbol& s, std::ostream* os) {
    *os << int(s.Symbol) << "/" << int(s.Extra);
}
} // namespace kv

namespace {
using kvtest::Bytes;

TEST(BitStream, PacksLeastSignificantBitFirst) {
    kv::TMemStream out;
    kv::TBitStream bits(&out);
    bits.WriteBits(5, 3);
    EXPECT_EQ(out.GetSize(), 0);
    // The 5 sits in bits 0-2 as 101 and 31 fills bits 3-7, giving 0xF8 | 0x05 = 0xFD, which is
    // written as soon as the eighth bit arrives.
    bits.WriteBits(31, 5);
    EXPECT_EQ(kvtest::StreamBytes(out), Bytes{0xFD}); // a full byte leaves at once
}

TEST(BitStream, FlushPadsWithZerosAndOnlyWhenBitsWait) {
    kv::TMemStream out;
    kv::TBitStream bits(&out);
    bits.Flush();
    EXPECT_EQ(out.GetSize(), 0);
    // Only the low three bits of 0xFF count, so the zero-padded byte is 0x07.
    bits.WriteBits(0xFF, 3);
    bits.Flush();
    EXPECT_EQ(kvtest::StreamBytes(out), Bytes{0x07});
    // A second Flush with nothing pending leaves the stream at its one byte.
    bits.Flush();
    EXPECT_EQ(out.GetSize(), 1);
}

TEST(BitStream, IgnoresBitsAboveCountAndTakes32) {
    kv::TMemStream out;
    {
        kv::TBitStream bits(&out);
        bits.WriteBits(0xFFFFFFF0, 1);  // bit 0 only: 0
        bits.WriteBits(0x89ABCDEF, 32); // straddles five bytes
        bits.WriteBits(0, 0);
    } // the destructor writes the last partial byte
    // The first call put a 0 in bit 0, so the stream holds 0x89ABCDEF shifted up by one: 33 bits,
    // which the destructor pads to five bytes, lowest first.
    const uint64_t expected = uint64_t(0x89ABCDEF) << 1;
    Bytes want;
    for (int i = 0; i < 5; ++i)
        want.push_back(uint8_t(expected >> (8 * i)));
    EXPECT_EQ(kvtest::StreamBytes(out), want);
}

// A batch must leave exactly the bytes and the partial byte that single
// WriteBits calls leave, from any starting bit offset and across its buffer.
TEST(BitStream, BatchWritesTheSameBitsAsWriteBits) {
    const unsigned seed = 8080;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int lead = 0; lead < 8; ++lead) {
        // Counts run from 0 to 32 inclusive and values are full random words, so bits above each
        // count must be dropped and zero-length writes must add nothing.
        std::vector<std::pair<uint32_t, int>> codes(3000 + rng() % 3000);
        for (auto& [value, count] : codes) {
            count = int(rng() % 33);
            value = rng();
        }
        kv::TMemStream single, batched;
        kv::TBitStream a(&single), b(&batched);
        a.WriteBits(0x55, lead);
        b.WriteBits(0x55, lead);
        for (auto [value, count] : codes)
            a.WriteBits(value, count);
        kv::TBitBatch batch(b);
        for (auto [value, count] : codes)
            batch.Put(value, count);
        // Finish comes before any comparison, since the batch may still hold bits of its own until
        // then.
        batch.Finish();
        EXPECT_EQ(kvtest::StreamBytes(batched), kvtest::StreamBytes(single)) << "lead " << lead;
        EXPECT_EQ(b.OutBitCount, a.OutBitCount);
        EXPECT_EQ(b.BitByte, a.BitByte);
    }
}

std::vector<uint32_t> Lengths(const kv::THuffmanTable& t) {
    std::vector<uint32_t> l;
    for (int s = 0; s < t.Symbols(); ++s)
        l.push_back(t.Entries[s].Length);
    return l;
}

kv::THuffmanTable Build(std::vector<uint32_t> freq, int limit) {
    kv::THuffmanTable t;
    kv::SetCodeSize(t, int(freq.size()));
    kv::BuildCode(t, freq.data(), limit);
    return t;
}

struct LengthCase {
    const char* name;
    std::vector<uint32_t> freq;
    int limit;
    std::vector<uint32_t> lengths;
};

class BuildCodeLengths : public testing::TestWithParam<LengthCase> {};

TEST_P(BuildCodeLengths, AreAsConstructed) {
    const LengthCase& c = GetParam();
    EXPECT_EQ(Lengths(Build(c.freq, c.limit)), c.lengths);
}

// Gives weights 1, 1, 2, 3, 5, ... to the first used symbols and zeros to the rest; such weights
// make a Huffman tree one level per symbol, so 25 of them need depth 24 without a limit.
std::vector<uint32_t> Fibonacci(int used, int size) {
    std::vector<uint32_t> f(size, 0);
    for (int i = 0; i < used; ++i)
        f[i] = i < 2 ? 1 : f[i - 1] + f[i - 2];
    return f;
}

// Fibonacci25Limit15 still yields a complete code: lengths 1 to 11 sum to 1 - 2^-11 in Kraft
// terms, and two 14s plus twelve 15s add the missing 2^-11. A lone symbol gets length 1, not 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildCodeLengths,
    testing::Values(LengthCase{"NoSymbolUsed", {0, 0, 0}, 15, {0, 0, 0}},
                    LengthCase{"OneSymbol", {0, 0, 9, 0}, 15, {0, 0, 1, 0}},
                    LengthCase{"TwoSymbols", {0, 4, 0, 1}, 15, {0, 1, 0, 1}},
                    // Equal weights: the higher symbols merge first and end up deeper.
                    LengthCase{"EqualWeights", {1, 1, 1}, 15, {1, 2, 2}},
                    LengthCase{"Fibonacci25Limit15",
                               Fibonacci(25, 30),
                               15,
                               {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 14, 14, 11,
                                10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  0,  0,  0,  0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Codes are canonical: the lone symbol's code is 0, and of two symbols of equal length the
// lower-numbered one takes 0.
TEST(BuildCode, OneSymbolHasCodeZeroAndTwoSymbolsTheLowerTakesZero) {
    kv::THuffmanTable one = Build({0, 5, 0}, 15);
    EXPECT_EQ(one.Entries[1].Code, 0u);
    kv::THuffmanTable two = Build({0, 3, 0, 3}, 7);
    EXPECT_EQ(two.Entries[1].Code, 0u);
    EXPECT_EQ(two.Entries[3].Code, 1u);
}

// The cost sum(f * length) of a Huffman code is the same for every Huffman
// tree, so an independent priority-queue construction checks the lengths
// whenever no limiting was needed.
uint64_t OptimalCost(const std::vector<uint32_t>& freq) {
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> q;
    for (uint32_t f : freq)
        if (f) q.push(f);
    // A single used symbol gets a one-bit code, so its cost is its own frequency; with no used
    // symbol the loop never runs and the cost is 0.
    if (q.size() == 1) return q.top();
    uint64_t cost = 0;
    while (q.size() > 1) {
        const uint64_t a = q.top();
        q.pop();
        const uint64_t b = q.top();
        q.pop();
        // Each merge puts every leaf beneath it one level deeper, so summing the merged weights
        // sums f * length: {1, 1, 2} costs 2 + 4 = 6, matching lengths 2, 2, 1.
        cost += a + b;
        q.push(a + b);
    }
    return cost;
}

struct RandomCodeCase {
    const char* name;
    int symbols;
    int limit;
    uint32_t maxFreq;
    int zeroPercent;
    bool skewed; // frequencies spread over many magnitudes, so limiting kicks in
};

class BuildCodeRandom : public testing::TestWithParam<RandomCodeCase> {};

TEST_P(BuildCodeRandom, GivesCompleteCanonicalPrefixCodesWithinTheLimit) {
    const RandomCodeCase& c = GetParam();
    const unsigned seed = 4242;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint32_t> freq(c.symbols);
        for (auto& f : freq) {
            if (int(rng() % 100) < c.zeroPercent)
                f = 0;
            else if (c.skewed)
                f = 1 + (rng() % c.maxFreq >> (rng() % 16));
            else
                f = 1 + rng() % c.maxFreq;
        }
        const std::vector<uint32_t> original = freq;
        kv::THuffmanTable t = Build(freq, c.limit);
        int used = 0;
        double kraft = 0;
        uint32_t deepest = 0;
        uint64_t cost = 0;
        for (int s = 0; s < c.symbols; ++s) {
            const uint32_t len = t.Entries[s].Length;
            ASSERT_EQ(len == 0, original[s] == 0) << "symbol " << s;
            if (!len) continue;
            ++used;
            kraft += std::ldexp(1.0, -int(len));
            deepest = std::max(deepest, len);
            cost += uint64_t(original[s]) * len;
        }
        ASSERT_LE(deepest, uint32_t(c.limit));
        // Only two or more used symbols must fill the code space exactly; a lone symbol's length 1
        // sums to one half.
        if (used >= 2) {
            ASSERT_DOUBLE_EQ(kraft, 1.0) << "round " << round;
        }
        // A code whose deepest length stays below the limit is taken as unconstrained, so its cost
        // must equal the optimum.
        if (used >= 1 && deepest < uint32_t(c.limit)) {
            ASSERT_EQ(cost, OptimalCost(original));
        }
        // Canonical: undo the bit reversal; within a length codes ascend with
        // the symbol, and a shorter code sorts before every longer one.
        std::map<std::pair<uint32_t, int>, uint32_t> byLength; // (length, symbol) -> code
        for (int s = 0; s < c.symbols; ++s) {
            const uint32_t len = t.Entries[s].Length;
            if (!len) continue;
            // The stored code has its first bit lowest; reading it from the low end rebuilds the
            // most-significant-first code, so a stored 110 of length 3 becomes 011.
            uint32_t code = 0, r = t.Entries[s].Code;
            for (uint32_t i = 0; i < len; ++i, r >>= 1)
                code = code << 1 | (r & 1);
            ASSERT_EQ(t.Entries[s].Code >> len, 0u);
            byLength[{len, s}] = code;
        }
        // The map orders by length, then symbol; each code shifted up to 16 bits must start where
        // the previous one ended, so a length-1 code 0 leaves next at 0x8000, where the first
        // length-2 code must begin.
        uint64_t next = 0; // next free code, scaled to 16 bits
        for (const auto& [key, code] : byLength) {
            const uint64_t scaled = uint64_t(code) << (16 - key.first);
            ASSERT_EQ(scaled, next) << "symbol " << key.second;
            next = scaled + (uint64_t(1) << (16 - key.first));
        }
    }
}

// The symbol counts 288, 32 and 19 with limits 15 and 7 match Deflate's three alphabets; Sparse
// leaves only about three symbols in a hundred used.
INSTANTIATE_TEST_SUITE_P(Tables, BuildCodeRandom,
                         testing::Values(RandomCodeCase{"LiteralsEven", 288, 15, 1000, 30, false},
                                         RandomCodeCase{"LiteralsSkewed", 288, 15, 65000, 10, true},
                                         RandomCodeCase{"Distances", 32, 15, 5000, 40, true},
                                         RandomCodeCase{"CodeLengthsSkewed", 19, 7, 300, 20, true},
                                         RandomCodeCase{"Sparse", 288, 15, 100, 97, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RunCase {
    const char* name;
    std::vector<uint8_t> lengths;
    std::vector<kv::TCodeLengthSymbol> expected;
};

std::vector<uint8_t> Repeat(uint8_t v, int n) {
    return std::vector<uint8_t>(size_t(n), v);
}
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RunLengthCoding : public testing::TestWithParam<RunCase> {};

TEST_P(RunLengthCoding, CodesEachMaximalRun) {
    std::vector<kv::TCodeLengthSymbol> out;
    kv::RunLengthCode(GetParam().lengths.data(), int(GetParam().lengths.size()), out);
    EXPECT_EQ(out, GetParam().expected);
}

// Per RFC 1951, 18 codes 11 to 138 zeros with extra = count - 11 in 7 bits, 17 codes 3 to 10 zeros
// in 3 bits, and 16 repeats the previous length 3 to 6 times in 2 bits; fourteen 5s are thus a 5,
// two full repeats and a leftover 5, and runs under 3 stay literal.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunLengthCoding,
    testing::Values(
        RunCase{"Zeros139", Repeat(0, 139), {{18, 127, 7}, {0, 0, 0}}},
        RunCase{"Zeros141", Repeat(0, 141), {{18, 127, 7}, {17, 0, 3}}},
        RunCase{"Zeros10", Repeat(0, 10), {{17, 7, 3}}},
        RunCase{"Zeros11", Repeat(0, 11), {{18, 0, 7}}},
        RunCase{"Zeros2", Repeat(0, 2), {{0, 0, 0}, {0, 0, 0}}},
        RunCase{"SevenFives", Repeat(5, 7), {{5, 0, 0}, {16, 3, 2}}},
        RunCase{"ThreeFives", Repeat(5, 3), {{5, 0, 0}, {5, 0, 0}, {5, 0, 0}}},
        RunCase{"FourteenFives", Repeat(5, 14), {{5, 0, 0}, {16, 3, 2}, {16, 3, 2}, {5, 0, 0}}},
        // The header of a block holding only end-of-block: 256 zeros, a 1, and
        // the one distance length 0, which the run of zeros does not reach.
        RunCase{"EndOfBlockOnly",
                Cat(Cat(Repeat(0, 256), Repeat(1, 1)), Repeat(0, 1)),
                {{18, 127, 7}, {18, 107, 7}, {1, 0, 0}, {0, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DynamicHeader, EndOfBlockOnlyCountsAndCodeLengthCode) {
    std::vector<uint32_t> onlyEndOfBlock(288, 0);
    onlyEndOfBlock[256] = 1;
    kv::THuffmanTable literals = Build(onlyEndOfBlock, 15);
    kv::THuffmanTable distances = Build(std::vector<uint32_t>(32, 0), 15);
    // Even with nothing but end-of-block the literal count is 257, and with no distance used one
    // distance code is still counted.
    EXPECT_EQ(kv::LiteralCodeCount(literals), 257);
    EXPECT_EQ(kv::DistanceCodeCount(distances), 1);
    // The first 14 header bits: HLIT - 257, HDIST - 1 and N - 4, so N is 18.
    kv::TMemStream out;
    {
        kv::THuffmanBitStream bits(&out);
        bits.WriteDynamicHeader(literals, distances);
    }
    const Bytes header = kvtest::StreamBytes(out);
    ASSERT_GE(header.size(), 2u);
    // Header bits are packed lowest first, so the two bytes read little-endian hold HLIT - 257 in
    // bits 0-4, HDIST - 1 in bits 5-9 and HCLEN - 4 in bits 10-13.
    const unsigned first = header[0] | header[1] << 8;
    EXPECT_EQ(first & 31, 0u);
    EXPECT_EQ(first >> 5 & 31, 0u);
    // Code length 1 comes 18th in the RFC's order 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3,
    // 13, 2, 14, 1, so 18 entries must be sent.
    EXPECT_EQ((first >> 10 & 15) + 4, 18u);
    // Symbol frequencies of the run-length result 18, 18, 1, 0.
    std::vector<uint32_t> freq(19, 0);
    freq[18] = 2;
    freq[1] = 1;
    freq[0] = 1;
    // The two 18s outweigh the single 1 and the single 0, so 18 gets one bit and the other two get
    // two bits each.
    const auto l = Lengths(Build(freq, 7));
    EXPECT_EQ(l[18], 1u);
    EXPECT_EQ(l[0], 2u);
    EXPECT_EQ(l[1], 2u);
}

} // namespace

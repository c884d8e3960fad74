// The symbol buffer's entries for a match: RFC 1951's length and distance
// symbols, each followed by its extra bits only when the symbol has any,
// computed here from the RFC's table rather than from the buffer's own.
#include "deflate/SymbolBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TRange {
    int symbol;
    int extraBits;
    int base;
};

// RFC 1951, 3.2.5: the range a value falls in, the last one whose base it
// reaches (length 258 has symbol 285 of its own).
TRange RangeOf(int value, int firstSymbol, const std::vector<int>& bases,
               const std::vector<int>& extraBits) {
    size_t r = 0;
    while (r + 1 < bases.size() && bases[r + 1] <= value)
        ++r;
    return {firstSymbol + int(r), extraBits[r], bases[r]};
}

const std::vector<int> kLengthBases = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
const std::vector<int> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const std::vector<int> kDistanceBases = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const std::vector<int> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

TEST(SymbolBuffer, MatchEntriesAreTheRfcSymbolsWithExtraBitsOnlyWhereTheyHaveAny) {
    // Every length; the distances at both ends of every range, and around
    // the split of the buffer's own lookups (256, 257).
    std::vector<int> distances = {256, 257, 32768};
    for (size_t r = 0; r < kDistanceBases.size(); ++r) {
        distances.push_back(kDistanceBases[r]);
        distances.push_back(kDistanceBases[r] + (1 << kDistanceExtra[r]) - 1);
    }
    constexpr int kLiteral = 'a';
    kv::TSymbolBuffer buffer;
    for (int length = 3; length <= 258; ++length) {
        for (const int distance : distances) {
            SCOPED_TRACE("length " + std::to_string(length) + ", distance " +
                         std::to_string(distance));
            buffer.Clear();
            buffer.AppendSymbol(kLiteral); // the match does not start the buffer
            buffer.AppendMatch(length, distance);

            const TRange l = RangeOf(length, 257, kLengthBases, kLengthExtra);
            const TRange d = RangeOf(distance, 0, kDistanceBases, kDistanceExtra);
            std::vector<std::pair<int, int>> expected = {{kLiteral, kv::kLiteralLengthSymbol},
                                                         {l.symbol, kv::kLiteralLengthSymbol}};
            if (l.extraBits > 0) expected.push_back({length - l.base, l.extraBits});
            expected.push_back({d.symbol, kv::kDistanceSymbol});
            if (d.extraBits > 0) expected.push_back({distance - d.base, d.extraBits});

            std::vector<std::pair<int, int>> entries;
            for (const kv::TSymbolEntry& e : buffer)
                entries.push_back({e.Value, e.Kind});
            ASSERT_EQ(entries, expected);
            EXPECT_EQ(buffer.LiteralFrequencies[l.symbol], 1u);
            EXPECT_EQ(buffer.LiteralFrequencies[kLiteral], 1u);
            EXPECT_EQ(buffer.DistanceFrequencies[d.symbol], 1u);
        }
    }
}

} // namespace

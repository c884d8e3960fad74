#include "deflate/SymbolBuffer.h"

#include <array>
#include <cassert>

namespace kv {
namespace {

struct TCodeRange {
    uint16_t Symbol;
    uint8_t ExtraBits;
    uint16_t Base;
};

// RFC 1951 (3.2.5): each symbol covers 2^ExtraBits values from Base. Length
// 258 has its own symbol 285 without extra bits, although 284 could reach it.
constexpr TCodeRange kLengthRanges[29] = {
    {257, 0, 3},   {258, 0, 4},   {259, 0, 5},   {260, 0, 6},   {261, 0, 7},  {262, 0, 8},
    {263, 0, 9},   {264, 0, 10},  {265, 1, 11},  {266, 1, 13},  {267, 1, 15}, {268, 1, 17},
    {269, 2, 19},  {270, 2, 23},  {271, 2, 27},  {272, 2, 31},  {273, 3, 35}, {274, 3, 43},
    {275, 3, 51},  {276, 3, 59},  {277, 4, 67},  {278, 4, 83},  {279, 4, 99}, {280, 4, 115},
    {281, 5, 131}, {282, 5, 163}, {283, 5, 195}, {284, 5, 227}, {285, 0, 258}};
constexpr TCodeRange kDistanceRanges[30] = {
    {0, 0, 1},      {1, 0, 2},      {2, 0, 3},       {3, 0, 4},       {4, 1, 5},
    {5, 1, 7},      {6, 2, 9},      {7, 2, 13},      {8, 3, 17},      {9, 3, 25},
    {10, 4, 33},    {11, 4, 49},    {12, 5, 65},     {13, 5, 97},     {14, 6, 129},
    {15, 6, 193},   {16, 7, 257},   {17, 7, 385},    {18, 8, 513},    {19, 8, 769},
    {20, 9, 1025},  {21, 9, 1537},  {22, 10, 2049},  {23, 10, 3073},  {24, 11, 4097},
    {25, 11, 6145}, {26, 12, 8193}, {27, 12, 12289}, {28, 13, 16385}, {29, 13, 24577}};

// Direct lookups, derived once from the ranges: the range index of each
// length 3..258, and of each distance 1..256 and of (distance - 1) >> 7 beyond.
struct TLookups {
    std::array<uint8_t, 259> length{};
    std::array<uint8_t, 256> nearDistance{};
    std::array<uint8_t, 256> farDistance{};
};

constexpr TLookups MakeLookups() {
    TLookups t{};
    for (int r = 0; r < 29; ++r) {
        // Later ranges win, so 258 ends up with symbol 285.
        const int last = kLengthRanges[r].Base + (1 << kLengthRanges[r].ExtraBits) - 1;
        for (int len = kLengthRanges[r].Base; len <= last && len <= 258; ++len)
            t.length[len] = uint8_t(r);
    }
    for (int r = 0; r < 30; ++r) {
        const int first = kDistanceRanges[r].Base;
        const int last = first + (1 << kDistanceRanges[r].ExtraBits) - 1;
        for (int d = first; d <= last; ++d) {
            if (d <= 256)
                t.nearDistance[d - 1] = uint8_t(r);
            else
                t.farDistance[(d - 1) >> 7] = uint8_t(r);
        }
    }
    return t;
}

constexpr TLookups kLookups = MakeLookups();

} // namespace

void TSymbolBuffer::AppendMatch(int length, int distance) {
    assert(length >= 3 && length <= 258 && distance >= 1 && distance <= 32768);
    // Whether a symbol has extra bits follows no pattern a branch predictor
    // could learn: the extra entry is always stored and kept or overwritten
    // by the next, and both distance lookups are read and one is picked.
    // A match is appended with room for four entries (see kSymbolBufferFull).
    TSymbolEntry* e = entries_.get() + Count;
    const TCodeRange& l = kLengthRanges[kLookups.length[length]];
    e[0] = {l.Symbol, kLiteralLengthSymbol};
    e[1] = {uint16_t(length - l.Base), int16_t(l.ExtraBits)};
    ++LiteralFrequencies[l.Symbol];
    int n = 1 + (l.ExtraBits > 0 ? 1 : 0);
    const int near = kLookups.nearDistance[size_t(distance - 1) & 255];
    const int far = kLookups.farDistance[size_t(distance - 1) >> 7];
    const TCodeRange& d = kDistanceRanges[distance <= 256 ? near : far];
    e[n] = {d.Symbol, kDistanceSymbol};
    e[n + 1] = {uint16_t(distance - d.Base), int16_t(d.ExtraBits)};
    ++DistanceFrequencies[d.Symbol];
    n += 1 + (d.ExtraBits > 0 ? 1 : 0);
    Count += n;
}

} // namespace kv

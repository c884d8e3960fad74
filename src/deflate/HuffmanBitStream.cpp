/*
 * Encodes the dynamic block header. The literal and distance lengths are cut to HLIT and HDIST and
 * run-length coded into code-length symbols. Those symbols get their own Huffman code of at most 7
 * bits, whose lengths are sent in the fixed order and cut to HCLEN. Each run symbol then follows
 * with its extra bits.
 */
#include "deflate/HuffmanBitStream.h"

#include <algorithm>

namespace kv {
namespace {

// The order in which the code-length code's lengths are sent (RFC 1951): the
// rarely used lengths last, so that the count N cuts them off.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

} // namespace

void RunLengthCode(const uint8_t* lengths, int count, std::vector<TCodeLengthSymbol>& out) {
    int i = 0;
    while (i < count) {
        const uint8_t v = lengths[i];
        int r = 1;
        while (i + r < count && lengths[i + r] == v)
            ++r;
        i += r;
        if (v != 0) {
            out.push_back({v, 0, 0});
            // The first copy is sent as itself, since 16 repeats the previous length. Example:
            // eight fives give 5, then 16 with extra 3 for six repeats, then one remaining 5 sent
            // as itself.
            --r;
            while (r >= 3) {
                const int k = std::min(r, 6);
                out.push_back({16, uint8_t(k - 3), 2});
                r -= k;
            }
        } else {
            // Zero runs use 17 for 3 to 10 and 18 for 11 to 138. Example: 140 zeros give 18 with
            // extra 127, then 2 zeros sent as themselves.
            while (r >= 3) {
                if (r <= 10) {
                    out.push_back({17, uint8_t(r - 3), 3});
                    r = 0;
                } else {
                    const int k = std::min(r, 138);
                    out.push_back({18, uint8_t(k - 11), 7});
                    r -= k;
                }
            }
        }
        for (; r > 0; --r)
            out.push_back({v, 0, 0});
    }
}

int LiteralCodeCount(const THuffmanTable& literals) {
    int s = 285;
    while (s > 1 && literals.Entries[s].Length == 0)
        --s;
    return s + 1;
}

int DistanceCodeCount(const THuffmanTable& distances) {
    int s = 29;
    while (s > 1 && distances.Entries[s].Length == 0)
        --s;
    // Symbol 1 unused: one length, that of symbol 0, is sent.
    return distances.Entries[s].Length == 0 ? 1 : s + 1;
}

void THuffmanBitStream::WriteDynamicHeader(const THuffmanTable& literals,
                                           const THuffmanTable& distances) {
    const int hlit = LiteralCodeCount(literals);
    const int hdist = DistanceCodeCount(distances);

    uint8_t lengths[286 + 30];
    for (int s = 0; s < hlit; ++s)
        lengths[s] = uint8_t(literals.Entries[s].Length);
    for (int s = 0; s < hdist; ++s)
        lengths[hlit + s] = uint8_t(distances.Entries[s].Length);
    std::vector<TCodeLengthSymbol> runs;
    runs.reserve(hlit + hdist);
    RunLengthCode(lengths, hlit + hdist, runs);

    uint32_t freq[19] = {};
    for (const TCodeLengthSymbol& r : runs)
        ++freq[r.Symbol];
    THuffmanTable lengthCode;
    SetCodeSize(lengthCode, 19);
    BuildCode(lengthCode, freq, 7);

    int n = 19;
    // HCLEN counts from 4, so at least four lengths are sent even when they are zero.
    while (n > 4 && lengthCode.Entries[kCodeLengthOrder[n - 1]].Length == 0)
        --n;

    WriteBits(uint32_t(hlit - 257), 5);
    WriteBits(uint32_t(hdist - 1), 5);
    WriteBits(uint32_t(n - 4), 4);
    for (int k = 0; k < n; ++k)
        WriteBits(lengthCode.Entries[kCodeLengthOrder[k]].Length, 3);
    for (const TCodeLengthSymbol& r : runs) {
        WriteSymbol(lengthCode, r.Symbol);
        WriteBits(r.Extra, r.ExtraBits);
    }
}

} // namespace kv

#pragma once
// A bit stream that sends Huffman-coded symbols and the dynamic block header of
// deflate (RFC 1951, 3.2.7).
#include "deflate/BitStream.h"
#include "deflate/Huffman.h"

#include <vector>

namespace kv {

// One symbol of the run-length coded code lengths: 0 to 15 is a length sent as
// itself, 16 repeats the previous length, 17 and 18 are runs of zeros.
struct TCodeLengthSymbol {
    uint8_t Symbol;
    uint8_t Extra;     // value of the extra bits
    uint8_t ExtraBits; // 0, 2, 3 or 7
};

// Run-length codes a sequence of code lengths (0 to 15), one maximal run of
// equal values at a time. Appends to out.
void RunLengthCode(const uint8_t* lengths, int count, std::vector<TCodeLengthSymbol>& out);

// The header's counts: HLIT (257 to 286) and HDIST (1 to 30).
int LiteralCodeCount(const THuffmanTable& literals);
int DistanceCodeCount(const THuffmanTable& distances);

class THuffmanBitStream : public TBitStream {
public:
    using TBitStream::TBitStream;
    const char* ClassName() const override { return "THuffmanBitStream"; }

    void WriteSymbol(const THuffmanTable& table, int symbol) {
        WriteBits(table.Entries[symbol].Code, int(table.Entries[symbol].Length));
    }
    // Writes HLIT, HDIST, HCLEN, the code-length code and the run-length coded
    // lengths of both codes: what follows BFINAL and BTYPE of a dynamic block.
    void WriteDynamicHeader(const THuffmanTable& literals, const THuffmanTable& distances);
};

} // namespace kv

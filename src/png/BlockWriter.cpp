/*
 * Writes one dynamic-Huffman deflate block. It counts how often each buffered literal/length and
 * distance symbol occurs, builds both code tables limited to 15 bits, and writes the table header
 * followed by every entry. The end-of-block symbol is appended to the caller's buffer first, so it
 * gets a code and is sent last.
 */
#include "png/BlockWriter.h"

namespace kv {

void WriteDynamicBlock(THuffmanBitStream& out, TSymbolBuffer& symbols, bool final,
                       THuffmanTable& literals, THuffmanTable& distances) {
    // The block header is the final flag followed by block type 2 (dynamic Huffman), as RFC 1951
    // defines it.
    out.WriteBits(final ? 1 : 0, 1);
    out.WriteBits(2, 2);
    symbols.AppendSymbol(kEndOfBlock);

    uint32_t literalFreq[288] = {};
    uint32_t distanceFreq[32] = {};
    for (const TSymbolEntry& e : symbols) {
        if (e.Kind == kLiteralLengthSymbol)
            ++literalFreq[e.Value];
        else if (e.Kind == kDistanceSymbol)
            ++distanceFreq[e.Value];
    }
    SetCodeSize(literals, 288);
    BuildCode(literals, literalFreq, 15);
    SetCodeSize(distances, 32);
    BuildCode(distances, distanceFreq, 15);

    out.WriteDynamicHeader(literals, distances);
    TBitBatch bits(out);
    for (const TSymbolEntry& e : symbols) {
        if (e.Kind == kLiteralLengthSymbol) {
            const THuffmanEntry& c = literals.Entries[e.Value];
            bits.Put(c.Code, int(c.Length));
        } else if (e.Kind == kDistanceSymbol) {
            const THuffmanEntry& c = distances.Entries[e.Value];
            bits.Put(c.Code, int(c.Length));
        } else {
            // Any other entry is written raw, with Kind used as its bit count.
            bits.Put(e.Value, e.Kind);
        }
    }
    bits.Finish();
}

} // namespace kv

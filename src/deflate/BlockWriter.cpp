#include "deflate/BlockWriter.h"

namespace kv {

void WriteDynamicBlock(THuffmanBitStream& out, TSymbolBuffer& symbols, bool final,
                       THuffmanTable& literals, THuffmanTable& distances) {
    out.WriteBits(final ? 1 : 0, 1);
    out.WriteBits(2, 2);
    symbols.AppendSymbol(kEndOfBlock);

    SetCodeSize(literals, 288);
    BuildCode(literals, symbols.LiteralFrequencies, 15);
    SetCodeSize(distances, 32);
    BuildCode(distances, symbols.DistanceFrequencies, 15);

    out.WriteDynamicHeader(literals, distances);
    TBitBatch bits(out);
    for (const TSymbolEntry& e : symbols) {
        // Codes and raw bits alternate with no pattern a branch predictor
        // could learn: pick the one to send by selects instead.
        const bool coded = e.Kind < 0;
        const THuffmanEntry* table =
            e.Kind == kLiteralLengthSymbol ? literals.Entries : distances.Entries;
        const THuffmanEntry& c = table[coded ? e.Value : 0];
        bits.Put(coded ? c.Code : e.Value, coded ? int(c.Length) : e.Kind);
    }
    bits.Finish();
}

} // namespace kv

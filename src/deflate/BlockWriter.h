#pragma once
// Writes one dynamic-Huffman deflate block from the collected symbols.
#include "deflate/HuffmanBitStream.h"
#include "deflate/SymbolBuffer.h"

namespace kv {

// Appends the end-of-block symbol to symbols, builds both codes from the
// symbol counts (into literals and distances, which are rebuilt for every
// block), and writes BFINAL, BTYPE 2, the header and every entry.
void WriteDynamicBlock(THuffmanBitStream& out, TSymbolBuffer& symbols, bool final,
                       THuffmanTable& literals, THuffmanTable& distances);

} // namespace kv

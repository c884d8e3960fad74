#pragma once
// Length-limited Huffman codes for deflate: the construction that fixes every
// code length (and so every output byte) of the compressor.
#include <cstdint>

namespace kv {

constexpr int kMaxHuffmanSymbols = 289;

struct THuffmanEntry {
    uint32_t Code;   // canonical code, bit-reversed so that WriteBits sends its first bit first
    uint32_t Length; // in bits; 0 for a symbol that does not occur
};

struct THuffmanTable {
    int32_t MaxSymbol = -1; // the number of symbols minus one
    THuffmanEntry Entries[kMaxHuffmanSymbols] = {};

    int Symbols() const { return MaxSymbol + 1; }
};

// Sets the number of symbols (1 to kMaxHuffmanSymbols).
void SetCodeSize(THuffmanTable& table, int symbols);

// Builds code lengths of at most limit bits (1 to 15) and their canonical codes
// from one count per symbol of the table. freq is working storage and is
// changed. Symbols with count 0 get length 0; a single used symbol gets length 1
// and code 0; no used symbol leaves every entry 0. Never fails.
//
// The lengths are those of a Huffman tree merged in a fixed order (the two
// lightest live groups, the higher symbol first among equal weights), then
// limited by the level-moving procedure of ITU-T T.81 Annex K.3, then handed
// out along the symbols sorted by tree depth.
void BuildCode(THuffmanTable& table, uint32_t* freq, int limit);

} // namespace kv

#pragma once
// The symbols of one deflate block, collected before the block's codes can be
// built: literal/length symbols, distance symbols and raw extra bits, in
// output order.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>

namespace kv {

enum : int16_t { kLiteralLengthSymbol = -1, kDistanceSymbol = -2 };

struct TSymbolEntry {
    uint16_t Value;
    int16_t Kind; // kLiteralLengthSymbol, kDistanceSymbol, or 0 to 13 extra bits
};

constexpr int32_t kSymbolBufferSize = 65537;
// A block is written once it holds more than this many entries: one more step
// adds at most four entries and the end-of-block symbol one more.
constexpr int32_t kSymbolBufferFull = 65526;
constexpr int kEndOfBlock = 256;

class TSymbolBuffer {
public:
    TSymbolBuffer() : entries_(new TSymbolEntry[kSymbolBufferSize]) {}

    void Clear() {
        Count = 0;
        std::fill(std::begin(LiteralFrequencies), std::end(LiteralFrequencies), 0u);
        std::fill(std::begin(DistanceFrequencies), std::end(DistanceFrequencies), 0u);
    }
    bool Full() const { return Count > kSymbolBufferFull; }
    void AppendSymbol(int symbol) {
        entries_[Count++] = {uint16_t(symbol), kLiteralLengthSymbol};
        ++LiteralFrequencies[symbol];
    }
    // A match of 3 to 258 bytes at distance 1 to 32768, as RFC 1951 (3.2.5) codes it.
    void AppendMatch(int length, int distance);

    const TSymbolEntry* begin() const { return entries_.get(); }
    const TSymbolEntry* end() const { return entries_.get() + Count; }

    int32_t Count = 0;
    // How often each literal/length and distance symbol was appended since
    // the last Clear: the counts the block's codes are built from.
    uint32_t LiteralFrequencies[288] = {};
    uint32_t DistanceFrequencies[32] = {};

private:
    std::unique_ptr<TSymbolEntry[]> entries_;
};

} // namespace kv

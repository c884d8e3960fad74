#pragma once
// Bit output in deflate order (RFC 1951): values go out least significant bit
// first, packed into bytes from bit 0 upward.
#include "imagelib/Streams.h"

#include <cstdint>

namespace kv {

class TBitStream : public TFilterStream {
public:
    // Capabilities are those of next.
    explicit TBitStream(TBaseStream* next);
    // Writes out a partly filled byte. Errors of Next are lost here: call Flush
    // first to see them.
    ~TBitStream() override;
    const char* ClassName() const override { return "TBitStream"; }

    // Appends the count (0 to 32) low-order bits of value. Every byte that
    // becomes complete is handed to Next before the call returns.
    void WriteBits(uint32_t value, int count) {
        const uint64_t bits = uint64_t(value) & ((uint64_t(1) << count) - 1);
        uint64_t acc = uint64_t(BitByte) | bits << OutBitCount;
        const int total = OutBitCount + count;
        if (total >= 8) {
            acc = EmitBytes(acc, total >> 3);
        }
        BitByte = uint8_t(acc);
        OutBitCount = total & 7;
    }

    // Writes out a partly filled byte (high bits zero), then clears the bit state.
    void Flush() override;

    // Bits of BitByte already taken by output, 0 to 7 between calls.
    int32_t OutBitCount = 0;
    // Read side; kept so that Flush resets the state as a whole.
    int32_t InBitPosition = 0;
    uint8_t BitByte = 0;

private:
    // Hands the low n bytes of acc to Next; returns what is left.
    uint64_t EmitBytes(uint64_t acc, int n);
};

} // namespace kv

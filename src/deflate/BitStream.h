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
    friend class TBitBatch;
    // Hands the low n bytes of acc to Next; returns what is left.
    uint64_t EmitBytes(uint64_t acc, int n);
};

// Writes a long run of codes into a bit stream: the bits gather in a local
// word and the complete bytes in a local buffer that goes to Next in one Write
// when it fills and at Finish. The bytes are those of WriteBits; only the
// number of Write calls differs. Nothing else may write to the stream until
// Finish, which hands the last partial byte back to the stream.
class TBitBatch {
public:
    explicit TBitBatch(TBitStream& stream)
        : stream_(stream), acc_(stream.BitByte), bits_(stream.OutBitCount) {}

    void Put(uint32_t value, int count) {
        acc_ |= (uint64_t(value) & ((uint64_t(1) << count) - 1)) << bits_;
        bits_ += count;
        if (bits_ >= 32) {
            for (int i = 0; i < 4; ++i)
                buffer_[fill_ + i] = uint8_t(acc_ >> (8 * i));
            fill_ += 4;
            acc_ >>= 32;
            bits_ -= 32;
            if (fill_ == kBufferSize) Drain();
        }
    }
    void Finish();

private:
    static constexpr int kBufferSize = 4096;
    void Drain();

    TBitStream& stream_;
    uint64_t acc_;
    int bits_;
    int fill_ = 0;
    uint8_t buffer_[kBufferSize];
};

} // namespace kv

/*
 * Holds the out-of-line parts of the bit writer. EmitBytes sends the complete bytes from
 * WriteBits' accumulator, and Flush sends the partial byte and clears all bit state.
 */
#include "png/BitStream.h"

namespace kv {

TBitStream::TBitStream(TBaseStream* next) : TFilterStream(next) {
    CanRead = next->CanRead;
    CanWrite = next->CanWrite;
}

TBitStream::~TBitStream() {
    try {
        TBitStream::Flush();
    } catch (...) {
        // A destructor cannot report; callers that care flush first.
    }
}

uint64_t TBitStream::EmitBytes(uint64_t acc, int n) {
    uint8_t out[8];
    // Bytes go out lowest first: acc 0x1234 with n 2 writes 0x34 and then 0x12.
    for (int i = 0; i < n; ++i)
        out[i] = uint8_t(acc >> (8 * i));
    Next->Write(out, n);
    return acc >> (8 * n);
}

void TBitStream::Flush() {
    if (OutBitCount > 0) Next->Write(&BitByte, 1);
    OutBitCount = 0;
    InBitPosition = 0;
    BitByte = 0;
}

} // namespace kv

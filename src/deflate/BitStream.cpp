/*
 * Implements the byte output behind TBitStream and TBitBatch; both pack bits least significant
 * first and hand completed bytes to Next.
 */
#include "deflate/BitStream.h"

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

// Byte i of the output is bits 8i to 8i+7 of acc; WriteBits holds at most 7 + 32 = 39 bits, so n
// is at most 4.
uint64_t TBitStream::EmitBytes(uint64_t acc, int n) {
    uint8_t out[8];
    for (int i = 0; i < n; ++i)
        out[i] = uint8_t(acc >> (8 * i));
    Next->Write(out, n);
    return acc >> (8 * n);
}

void TBitBatch::Drain() {
    if (fill_ > 0) stream_.Next->Write(buffer_, fill_);
    fill_ = 0;
}

void TBitBatch::Finish() {
    // Complete bytes go to the buffer; the 0 to 7 leftover bits return to the stream's BitByte, so
    // that WriteBits or Flush can continue them.
    for (; bits_ >= 8; bits_ -= 8, acc_ >>= 8) {
        buffer_[fill_++] = uint8_t(acc_);
        if (fill_ == kBufferSize) Drain();
    }
    Drain();
    stream_.BitByte = uint8_t(acc_);
    stream_.OutBitCount = bits_;
}

void TBitStream::Flush() {
    if (OutBitCount > 0) Next->Write(&BitByte, 1);
    OutBitCount = 0;
    InBitPosition = 0;
    BitByte = 0;
}

} // namespace kv

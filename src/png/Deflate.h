#pragma once
// TDeflateStream: a filter stream that compresses what is written to it into a
// raw deflate stream (RFC 1951) and hands the compressed bytes to Next.
//
// The output is fixed by the algorithm, not just valid deflate: greedy matching
// over a table of the 64 most recent positions of each byte pair, coding in
// batches whenever 258 bytes are pending, dynamic-Huffman blocks of at most
// 65,537 symbol-buffer entries. So the output does not depend on how the input
// is split into Write calls.
#include "png/HuffmanBitStream.h"
#include "png/MatchTable.h"
#include "png/SymbolBuffer.h"

#include <memory>

namespace kv {

class TDeflateStream : public THuffmanBitStream {
public:
    // mode 1 = write, 0 = read, -1 = decide by next, preferring write. Only the
    // writing half exists: a stream that cannot be a writer (next cannot
    // write, or mode 0) has CanWrite false and holds no buffers; Write and
    // Read on it raise, Flush and Close do nothing and write nothing to next.
    TDeflateStream(TBaseStream* next, int mode);
    // Closes the stream if Close was not called; errors are lost then.
    ~TDeflateStream() override;
    const char* ClassName() const override { return "TDeflateStream"; }

    // Takes all count bytes and returns count. EInOutError "Stream not open for
    // write" when the stream was not created for writing, is closed, or
    // stopped after next raised during a write.
    int32_t Write(const void* buffer, int32_t count) override;
    // EInOutError "Stream not open for read": decompression is not built.
    int32_t Read(void* buffer, int32_t count) override;
    // Codes everything pending and ends the current block, which is not final
    // and not padded to a byte.
    void Flush() override;
    // Ends the stream with a final block and writes the last partial byte.
    // Errors of Next propagate. Later calls do nothing, and so does a Close
    // after Next raised during a write.
    void Close();

protected:
    // Writes the collected symbols as one block; a test seam.
    virtual void WriteBlock();
    const TSymbolBuffer& Symbols() const { return *symbols_; }

private:
    void Store(const uint8_t* in, int32_t count);
    void RunCoder();
    void Advance(int32_t n);

    std::unique_ptr<uint8_t[]> window_; // kWindowSize bytes and the mirror
    uint32_t cursor_ = 0;               // window index of the next byte to code
    uint32_t inputIndex_ = 0;           // window index of the next input byte
    int32_t pending_ = 0;               // stored, not yet coded; never above 32,767
    bool final_ = false;
    bool flushRequest_ = false;
    bool blockOpen_ = false;
    bool closed_ = false;
    bool broken_ = false; // Next raised during a write; nothing more is written
    THuffmanTable literals_;
    THuffmanTable distances_;
    uint32_t position_ = 0; // stream position of the byte at the cursor
    std::unique_ptr<TMatchTable> matches_;
    std::unique_ptr<TSymbolBuffer> symbols_;
};

} // namespace kv

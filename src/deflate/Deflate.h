#pragma once
// TDeflateStream: a filter stream that compresses what is written to it into a
// raw deflate stream (RFC 1951) and hands the compressed bytes to Next.
//
// The output is fixed by the algorithm, not just valid deflate: greedy matching
// over a table of the 64 most recent positions of each byte pair (see
// GreedyParse.h), dynamic-Huffman blocks of at most 65,537 symbol-buffer
// entries, a block ended by a flush. So the output does not depend on how the
// input is split into Write calls, nor on how many threads parse it.
//
// The parse runs on worker threads (ParallelParse.h) and lags the input by a
// few chunks: errors of Next surface at a later Write, at Flush or at Close.
#include "deflate/HuffmanBitStream.h"
#include "deflate/ParallelParse.h"
#include "deflate/SymbolBuffer.h"

#include <memory>

namespace kv {

class TDeflateStream : public THuffmanBitStream, private TStepSink {
public:
    // mode 1 = write, 0 = read, -1 = decide by next, preferring write. Only the
    // writing half exists: a stream that cannot be a writer (next cannot
    // write, or mode 0) has CanWrite false and holds no buffers; Write and
    // Read on it raise, Flush and Close do nothing and write nothing to next.
    TDeflateStream(TBaseStream* next, int mode);
    // The same with the parse spread as shape says (ParallelParse.h).
    TDeflateStream(TBaseStream* next, int mode, const TParseShape& shape);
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
    void Step(uint32_t position, TStep step, uint8_t byte, bool tail) override;
    uint32_t Steps(uint32_t position, const uint16_t* steps, size_t count,
                   const TParseInput& in) override;
    template <class Action> void Guarded(Action action);

    bool final_ = false;
    bool closed_ = false;
    bool broken_ = false;      // Next raised during a write; nothing more is written
    int32_t stepsInBlock_ = 0; // steps in the open block
    uint32_t coded_ = 0;       // stream position after the last step
    THuffmanTable literals_;
    THuffmanTable distances_;
    std::unique_ptr<TParallelParse> parse_;
    std::unique_ptr<TSymbolBuffer> symbols_;
};

} // namespace kv

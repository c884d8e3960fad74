#pragma once
// The compressor's parse of a whole stream, spread over the processors.
//
// Input is cut into chunks. Each chunk is parsed on a worker thread (or by
// the joining thread, when it would otherwise wait for one) from its first
// position, with a table built from the 32 KiB before it, until the
// parse passes the chunk's end. The chunks are then joined in order: the
// parse that came from the previous chunk usually ends at a position that the
// chunk's own parse also visited, and from there both agree (see
// GreedyParse.h); where it does not, the joining thread parses on itself
// until the two meet. So the steps handed on are exactly those of one parse
// from the start. With one processor, or for a stream shorter than a chunk,
// everything is parsed in the calling thread.
#include "deflate/GreedyParse.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace kv {

struct TParseChunk;
class TWorkerPool;

// Receives the joined steps in order.
class TStepSink {
public:
    virtual ~TStepSink() = default;
    // The step at position; byte is the literal when the step is one; tail
    // marks the last two positions before a flush (see TParseInput).
    virtual void Step(uint32_t position, TStep step, uint8_t byte, bool tail) = 0;
    // A run of a chunk's steps from position, as a worker stores them (a
    // literal as 0, a match as its length and its distance less one), over
    // input in: what Step would get for each, handed over at once. Returns
    // the position after the last step.
    virtual uint32_t Steps(uint32_t position, const uint16_t* steps, size_t count,
                           const TParseInput& in);
};

// How a parse is spread: the program takes the defaults; tests change them
// to compare the joined parse with the parse in one thread.
struct TParseShape {
    // Bytes of a chunk.
    int32_t ChunkSize = 1 << 17;
    // Worker threads; negative: one per processor that the process may run
    // on beyond the first, at most three.
    int Workers = -1;
    // Whether the joining thread parses a chunk itself rather than wait;
    // off, the workers' parses are joined alone.
    bool JoinHelps = true;
};

class TParallelParse {
public:
    explicit TParallelParse(const TParseShape& shape = {});
    // Waits for the workers to stop; steps not yet handed on are dropped.
    ~TParallelParse();
    TParallelParse(const TParallelParse&) = delete;
    TParallelParse& operator=(const TParallelParse&) = delete;

    // Takes count bytes; may hand steps of earlier input to sink.
    void Take(const uint8_t* in, size_t count, TStepSink& sink);
    // Ends the parse at the input taken so far, as a flush does: hands every
    // remaining step to sink. Input taken afterwards continues the stream.
    void Finish(TStepSink& sink);
    // Bytes taken since the start.
    uint32_t Taken() const { return taken_; }
    // Steps the joining thread parsed itself where a chunk's parse and the
    // one arriving from the chunk before it did not meet at once: work the
    // workers did not take over.
    uint64_t StepsParsedByJoin() const { return joinSteps_; }
    // Chunks that the joining thread parsed itself instead of waiting for
    // a worker.
    uint64_t ChunksParsedByJoin() const { return chunksParsedHere_; }

private:
    void Cut(uint32_t end, bool hard);
    void JoinFinished(size_t keep, TStepSink& sink);
    void ParseHere(TParseChunk& chunk);
    void Join(TParseChunk& chunk, TStepSink& sink);
    void Hand(const TParseChunk& chunk, uint32_t position, TStep step, TStepSink& sink);

    TParseShape shape_;
    std::vector<uint8_t> staged_; // input from stagedBase_ that later chunks need
    uint32_t stagedBase_ = 0;
    uint32_t chunkStart_ = 0; // where the next chunk starts
    uint32_t taken_ = 0;
    uint32_t joined_ = 0; // the joined parse has handed on every step before this
    int workers_ = 0;
    uint64_t joinSteps_ = 0;
    uint64_t chunksParsedHere_ = 0;
    std::deque<std::unique_ptr<TParseChunk>> chunks_; // cut, not yet joined
    std::vector<std::unique_ptr<TParseChunk>> spare_; // joined, kept for the next ones
    std::unique_ptr<TWorkerPool> pool_;     // made with the first chunk that is not the last
    std::unique_ptr<TGreedyParser> joiner_; // the joining thread's own parses
};

} // namespace kv

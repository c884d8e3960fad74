#include "deflate/ParallelParse.h"

#include "deflate/ParseChunk.h"
#include "deflate/WorkerPool.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace kv {

uint32_t TStepSink::Steps(uint32_t position, const uint16_t* steps, size_t count,
                          const TParseInput& in) {
    for (size_t i = 0; i < count; ++i) {
        const TStep step = steps[i] == 0 ? MakeStep(1, 0) : MakeStep(steps[i], steps[i + 1] + 1);
        i += steps[i] == 0 ? 0 : 1;
        Step(position, step, *in.At(position), in.InTail(position));
        position += uint32_t(StepLength(step));
    }
    return position;
}

TParallelParse::TParallelParse(const TParseShape& shape)
    : shape_(shape), joiner_(std::make_unique<TGreedyParser>()) {}

TParallelParse::~TParallelParse() {
    pool_.reset(); // the workers may still read the chunks
}

void TParallelParse::Take(const uint8_t* in, size_t count, TStepSink& sink) {
    const size_t chunk = size_t(std::max(shape_.ChunkSize, 1));
    while (count > 0) {
        // A chunk is cut once a full match's length of input follows its end.
        const size_t wanted = chunkStart_ + chunk + kMaxMatch - taken_;
        const size_t n = std::min(count, wanted);
        staged_.insert(staged_.end(), in, in + n);
        taken_ += uint32_t(n);
        in += n;
        count -= n;
        if (n == wanted) {
            Cut(chunkStart_ + uint32_t(chunk), false);
            // Join what is ready; work or wait while more chunks are out
            // than there are workers and a few more: a worker then always
            // finds one queued while this thread parses one itself, and the
            // memory held stays bounded (about 190 KiB a chunk).
            constexpr size_t kQueuedAhead = 6;
            JoinFinished(pool_ ? size_t(workers_) + kQueuedAhead : 0, sink);
        }
    }
}

void TParallelParse::Finish(TStepSink& sink) {
    if (taken_ > chunkStart_) Cut(taken_, true);
    JoinFinished(0, sink);
}

void TParallelParse::Cut(uint32_t end, bool hard) {
    std::unique_ptr<TParseChunk> chunk;
    if (spare_.empty()) {
        chunk = std::make_unique<TParseChunk>();
    } else {
        chunk = std::move(spare_.back());
        spare_.pop_back();
        chunk->parsed = chunk->done = false;
        chunk->error = nullptr;
        chunk->steps.clear();
    }
    const uint32_t base = chunkStart_ > uint32_t(kMaxDistance) ? chunkStart_ - kMaxDistance : 0;
    const uint32_t dataEnd = hard ? end : end + kMaxMatch;
    const size_t size = dataEnd - base;
    if (chunk->capacity < size + kParsePadding) {
        chunk->bytes.reset(); // the old storage goes before the new is made
        chunk->bytes.reset(new uint8_t[size + kParsePadding]);
        chunk->capacity = size + kParsePadding;
    }
    std::memcpy(chunk->bytes.get(), staged_.data() + (base - stagedBase_), size);
    std::memset(chunk->bytes.get() + size, 0, kParsePadding);
    chunk->input = {chunk->bytes.get(), base, dataEnd, hard};
    chunk->start = chunkStart_;
    chunk->end = end;
    // Room for the worst case, a literal at every position and one step
    // past the end, made here so that the worker's parse never regrows it.
    chunk->steps.reserve(size_t(end - chunk->start) + 2);
    chunkStart_ = end;

    // Later chunks need no input from before the next chunk's 32 KiB.
    const uint32_t keepFrom = end > uint32_t(kMaxDistance) ? end - kMaxDistance : 0;
    if (keepFrom > stagedBase_) {
        staged_.erase(staged_.begin(), staged_.begin() + (keepFrom - stagedBase_));
        stagedBase_ = keepFrom;
    }

    if (!pool_ && !hard) {
        // The joining thread filters, joins and codes meanwhile, so it keeps
        // a processor of its own; each worker keeps a table of its own (up
        // to 37 MiB; about 1.5 MiB for a screen capture, 4 MiB for noise), so
        // a few are enough. On two processors a second worker would gain
        // about 4 % for another table.
        workers_ =
            shape_.Workers >= 0 ? shape_.Workers : std::clamp(ProcessorsAvailable() - 1, 0, 3);
        if (workers_ > 0) pool_ = std::make_unique<TWorkerPool>(workers_);
    }
    // A chunk too short to be worth a worker is parsed when it is joined.
    if (pool_ && (!hard || end - chunk->start > kMaxMatch)) {
        chunk->parsed = true;
        pool_->Submit(chunk.get());
    }
    chunks_.push_back(std::move(chunk));
}

void TParallelParse::JoinFinished(size_t keep, TStepSink& sink) {
    while (!chunks_.empty()) {
        TParseChunk& front = *chunks_.front();
        if (front.parsed) {
            if (!pool_->Done(front)) {
                if (chunks_.size() <= keep) return;
                // Rather than wait, parse the newest chunk that no worker
                // has started: the workers go on with the older ones, and
                // on two processors this thread's share of the work would
                // otherwise be far less than a worker's.
                if (TParseChunk* newest = shape_.JoinHelps ? pool_->TakeNewest() : nullptr) {
                    ParseHere(*newest);
                    continue;
                }
            }
            pool_->Wait(front);
            if (front.error) std::rethrow_exception(front.error);
        }
        Join(front, sink);
        spare_.push_back(std::move(chunks_.front()));
        chunks_.pop_front();
    }
}

void TParallelParse::ParseHere(TParseChunk& chunk) {
    chunk.parseFrom = chunk.start;
    // Errors surface when the chunk is joined, as a worker's do.
    try {
        ParseChunk(*joiner_, chunk.input, chunk.start, chunk.end, chunk.steps);
    } catch (...) {
        chunk.error = std::current_exception();
    }
    chunk.done = true;
    ++chunksParsedHere_;
}

void TParallelParse::Join(TParseChunk& chunk, TStepSink& sink) {
    if (joined_ >= chunk.end) return; // a short chunk that the last step passed
    const TParseInput& in = chunk.input;
    // Find where the joined parse stands in the chunk's own parse.
    const std::vector<uint16_t>& own = chunk.steps;
    size_t i = 0;
    uint32_t ownAt = chunk.parseFrom;
    const auto ownStep = [&] {
        const uint16_t length = own[i++];
        return length == 0 ? MakeStep(1, 0) : MakeStep(length, int32_t(own[i++]) + 1);
    };
    const auto catchUp = [&](uint32_t to) {
        while (ownAt < to && i < own.size())
            ownAt += uint32_t(StepLength(ownStep()));
    };
    const auto handRest = [&] { joined_ = sink.Steps(ownAt, own.data() + i, own.size() - i, in); };
    if (chunk.parsed) {
        catchUp(joined_);
        if (ownAt == joined_) return handRest();
    }
    // The two parses have not met: parse on here until they do, or to the end.
    // They mostly meet within a few steps, which reading the bytes before
    // each finds for far less than filling the table with 32 KiB (twice,
    // when it holds a later chunk); a longer way goes on with the table.
    constexpr int kScannedSteps = 16;
    int scanned = chunk.parsed ? 0 : kScannedSteps;
    bool tableHolds = false; // the joining thread's table holds the bytes before p
    for (uint32_t p = joined_;;) {
        TStep step;
        if (scanned < kScannedSteps) {
            step = DecideByScan(in, p);
            ++scanned;
        } else {
            if (!tableHolds) joiner_->Seek(in, p);
            tableHolds = true;
            step = joiner_->Decide(in, p);
        }
        ++joinSteps_;
        Hand(chunk, p, step, sink);
        const uint32_t q = p + uint32_t(StepLength(step));
        joined_ = q;
        if (q >= chunk.end) return;
        if (chunk.parsed) {
            catchUp(q);
            if (ownAt == q) return handRest();
        }
        if (tableHolds) joiner_->Pass(in, q);
        p = q;
    }
}

void TParallelParse::Hand(const TParseChunk& chunk, uint32_t position, TStep step,
                          TStepSink& sink) {
    sink.Step(position, step, *chunk.input.At(position), chunk.input.InTail(position));
}

} // namespace kv

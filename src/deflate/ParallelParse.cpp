#include "deflate/ParallelParse.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace kv {

struct TParallelParse::TChunk {
    // From the 32 KiB before start, then kParsePadding zeros; a chunk that
    // has been joined is kept for a later one with its storage, which is
    // then overwritten rather than cleared and touched afresh.
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
    TParseInput input{};
    uint32_t start = 0;
    uint32_t end = 0;       // the parse runs until it reaches or passes this
    bool parsed = false;    // by a worker; when false the joining thread parses it
    uint32_t parseFrom = 0; // where the worker's parse starts: start or a bit past it
    bool done = false;      // the worker is through with it
    std::exception_ptr error;
    // The worker's parse from start: a literal as 0, a match as its length
    // and its distance less one; half the memory of a step a value.
    std::vector<uint16_t> steps;
};

namespace {

int ProcessorsAvailable() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// The processors the calling thread may run on other than its current one,
// here; false when there are none (or that cannot be known).
bool OtherProcessors(cpu_set_t& others, int& here) {
    here = sched_getcpu();
    if (here < 0 || sched_getaffinity(0, sizeof others, &others) != 0) return false;
    CPU_CLR(here, &others);
    return CPU_COUNT(&others) > 0;
}

// A worker's parse of one chunk: every step from position from up to the one
// that reaches end; returns where that step ends. The last step's positions
// are not entered, so the table never holds a position that a later chunk
// starts before.
uint32_t ParseChunk(TGreedyParser& parser, const TParseInput& in, uint32_t from, uint32_t end,
                    std::vector<uint16_t>& steps) {
    if (from >= end) return from;
    parser.Seek(in, from);
    for (uint32_t p = from;;) {
        const TStep step = parser.Decide(in, p);
        if (StepLength(step) == 1) {
            steps.push_back(0);
        } else {
            steps.push_back(uint16_t(StepLength(step)));
            steps.push_back(uint16_t(StepDistance(step) - 1));
        }
        const uint32_t q = p + uint32_t(StepLength(step));
        if (q >= end) return q;
        parser.Pass(in, q);
        p = q;
    }
}

} // namespace

// Threads that each keep their own table and take chunks in the order they
// were cut, so each table only ever moves forward in the stream.
class TParallelParse::TWorkerPool {
public:
    explicit TWorkerPool(int count) {
        // The scheduler tends to start and wake a worker on the processor of
        // the thread that made or woke it, and may leave the two sharing it
        // for milliseconds while another idles: the workers go to the others
        // as they are made, before they first run (a new thread would wait
        // a time slice behind this busy one to move itself). The same holds
        // for this thread when a worker wakes it, so it keeps its own
        // processor while it has workers (unless it was held to one already).
        cpu_set_t others;
        int here = -1;
        const bool spread = OtherProcessors(others, here);
        if (spread) HoldJoinerOn(here);
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this] { Work(); });
            if (spread)
                (void)pthread_setaffinity_np(threads_.back().native_handle(), sizeof others,
                                             &others);
        }
    }
    ~TWorkerPool() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        if (held_ != 0) (void)sched_setaffinity(held_, sizeof before_, &before_);
    }
    void Submit(TChunk* chunk) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(chunk);
        }
        wake_.notify_one();
    }
    // The chunk cut last, if no worker has started it yet and another
    // chunk waits for the workers.
    TChunk* TakeNewest() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.size() < 2) return nullptr;
        TChunk* chunk = queue_.back();
        queue_.pop_back();
        return chunk;
    }
    bool Done(const TChunk& chunk) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return chunk.done;
    }
    void Wait(const TChunk& chunk) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return chunk.done; });
    }

private:
    void HoldJoinerOn(int here) {
        if (sched_getaffinity(0, sizeof before_, &before_) != 0) return;
        cpu_set_t only;
        CPU_ZERO(&only);
        CPU_SET(here, &only);
        if (sched_setaffinity(0, sizeof only, &only) == 0) held_ = pid_t(syscall(SYS_gettid));
    }

    void Work() {
        TGreedyParser parser;
        // Where this worker's last chunk ended, and where its parse of it
        // ended. A worker that gets the next chunk too goes on with its own
        // parse, which is the joined one once the two have met, so the chunks
        // join without the joining thread parsing anything.
        uint32_t lastEnd = 0, lastParsed = 0;
        for (;;) {
            TChunk* chunk;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                chunk = queue_.front();
                queue_.pop_front();
            }
            try {
                chunk->parseFrom = lastEnd == chunk->start && lastParsed > chunk->start
                                       ? lastParsed
                                       : chunk->start;
                lastParsed =
                    ParseChunk(parser, chunk->input, chunk->parseFrom, chunk->end, chunk->steps);
                lastEnd = chunk->end;
            } catch (...) {
                lastEnd = 0;
                chunk->error = std::current_exception();
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                chunk->done = true;
            }
            finished_.notify_all();
        }
    }

    // The joining thread, while it is held to its processor, and the
    // processors it may run on otherwise.
    pid_t held_ = 0;
    cpu_set_t before_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<TChunk*> queue_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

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

TParallelParse::TParallelParse() : joiner_(std::make_unique<TGreedyParser>()) {}

TParallelParse::~TParallelParse() {
    pool_.reset(); // the workers may still read the chunks
}

void TParallelParse::Take(const uint8_t* in, size_t count, TStepSink& sink) {
    const size_t chunk = size_t(std::max(ChunkSize, 1));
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
    std::unique_ptr<TChunk> chunk;
    if (spare_.empty()) {
        chunk = std::make_unique<TChunk>();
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
        workers_ = Workers >= 0 ? Workers : std::clamp(ProcessorsAvailable() - 1, 0, 3);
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
        TChunk& front = *chunks_.front();
        if (front.parsed) {
            if (!pool_->Done(front)) {
                if (chunks_.size() <= keep) return;
                // Rather than wait, parse the newest chunk that no worker
                // has started: the workers go on with the older ones, and
                // on two processors this thread's share of the work would
                // otherwise be far less than a worker's.
                if (TChunk* newest = JoinHelps ? pool_->TakeNewest() : nullptr) {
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

void TParallelParse::ParseHere(TChunk& chunk) {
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

void TParallelParse::Join(TChunk& chunk, TStepSink& sink) {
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

void TParallelParse::Hand(const TChunk& chunk, uint32_t position, TStep step, TStepSink& sink) {
    sink.Step(position, step, *chunk.input.At(position), chunk.input.InTail(position));
}

} // namespace kv

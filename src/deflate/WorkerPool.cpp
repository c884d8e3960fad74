#include "deflate/WorkerPool.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

namespace kv {
namespace {

// The processors the calling thread may run on other than its current one,
// here; false when there are none (or that cannot be known).
bool OtherProcessors(cpu_set_t& others) {
    const int here = sched_getcpu();
    if (here < 0 || sched_getaffinity(0, sizeof others, &others) != 0) return false;
    CPU_CLR(here, &others);
    return CPU_COUNT(&others) > 0;
}

} // namespace

int ProcessorsAvailable() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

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

TWorkerPool::TWorkerPool(int count) {
    // The scheduler tends to start and wake a worker on the processor of the
    // thread that made or woke it, and may leave the two sharing it for
    // milliseconds while another idles: the workers go to the others as they
    // are made, before they first run (a new thread would wait a time slice
    // behind this busy one to move itself).
    cpu_set_t others;
    const bool spread = OtherProcessors(others);
    for (int i = 0; i < count; ++i) {
        threads_.emplace_back([this] { Work(); });
        if (spread)
            (void)pthread_setaffinity_np(threads_.back().native_handle(), sizeof others, &others);
    }
}

TWorkerPool::~TWorkerPool() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void TWorkerPool::Submit(TParseChunk* chunk) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(chunk);
    }
    wake_.notify_one();
}

TParseChunk* TWorkerPool::TakeNewest() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.size() < 2) return nullptr;
    TParseChunk* chunk = queue_.back();
    queue_.pop_back();
    return chunk;
}

bool TWorkerPool::Done(const TParseChunk& chunk) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return chunk.done;
}

void TWorkerPool::Wait(const TParseChunk& chunk) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return chunk.done; });
}

void TWorkerPool::Work() {
    TGreedyParser parser;
    // Where this worker's last chunk ended, and where its parse of it ended.
    // A worker that gets the next chunk too goes on with its own parse, which
    // is the joined one once the two have met, so the chunks join without
    // the joining thread parsing anything.
    uint32_t lastEnd = 0, lastParsed = 0;
    for (;;) {
        TParseChunk* chunk;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            chunk = queue_.front();
            queue_.pop_front();
        }
        try {
            chunk->parseFrom =
                lastEnd == chunk->start && lastParsed > chunk->start ? lastParsed : chunk->start;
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

} // namespace kv

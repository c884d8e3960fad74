#pragma once
// The parallel parse's worker threads (ParallelParse.h): each keeps a table
// of its own and takes chunks in the order they were cut, so each table only
// ever moves forward in the stream.
//
// The thread that makes the pool is left as it was: its processors are the
// program's (a GUI thread, a user's taskset, a container's cpuset). Only the
// workers are placed, on the processors that thread may use other than the
// one it runs on when the pool is made.
#include "deflate/ParseChunk.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

class TWorkerPool {
public:
    explicit TWorkerPool(int count);
    // Stops the workers once they are through with the chunks they hold.
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    void Submit(TParseChunk* chunk);
    // The chunk cut last, if no worker has started it yet and another chunk
    // waits for the workers.
    TParseChunk* TakeNewest();
    bool Done(const TParseChunk& chunk);
    void Wait(const TParseChunk& chunk);

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<TParseChunk*> queue_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// The processors that the calling thread may run on (at least 1).
int ProcessorsAvailable();

} // namespace kv

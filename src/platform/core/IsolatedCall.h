#pragma once
// Running code we did not write (a plug-in module's save) in a child process,
// so that a crash in it costs the caller the call and nothing else: not the
// window, not the file the caller has yet to replace.
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

struct TIsolatedResult {
    bool Finished = false; // call returned and its result arrived
    int32_t Result = 0;    // what call returned, when Finished
    // Otherwise how the child ended: "crashed with Segmentation fault",
    // "ended with exit status 3".
    std::string Failure;
};

// Runs call in a forked child of this process and returns what it returned.
// The child shares with the caller only what the fork gives it: the files it
// writes stay written, its changes to memory are lost. It runs no exit
// handlers and never returns into the caller's code (an exception leaving
// call ends it with exit status 1). The caller's buffered standard streams
// are flushed first, so the child cannot write them a second time. Waits for
// the child; raises EOSError when it cannot be started.
TIsolatedResult RunIsolated(const std::function<int32_t()>& call);

} // namespace plat

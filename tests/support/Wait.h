#pragma once
// Waiting for a condition, never for a time: a test that needs a window
// mapped, a selection owned or a file complete asks until it holds, up to a
// deadline that only a fault reaches.
#include <chrono>
#include <functional>

namespace kvtest {

// Long enough for a loaded machine under a sanitizer; reached only when the
// condition never comes.
inline constexpr std::chrono::milliseconds DefaultDeadline{15000};

// Asks condition until it holds (true) or limit has passed (false, after one
// last ask). Between asks it gives the processor up, a little longer each
// time up to longestPause (short where the moment itself is measured).
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = DefaultDeadline,
               std::chrono::milliseconds longestPause = std::chrono::milliseconds{50});

} // namespace kvtest

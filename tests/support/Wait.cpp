#include "support/Wait.h"

#include <algorithm>
#include <thread>

namespace kvtest {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds longestPause) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Short at first, so a condition that comes at once costs little; then
    // longer, so a slow one does not keep both processors asking.
    std::chrono::milliseconds pause = std::min(std::chrono::milliseconds{2}, longestPause);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, longestPause);
    }
    return condition();
}

} // namespace kvtest

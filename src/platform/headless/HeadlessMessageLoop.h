#pragma once
// The message loop without a toolkit: a thread-safe queue of posted messages.
// Sleep is recorded, not spent, so commands with pauses run at full speed.
#include "platform/core/MessageLoop.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace plat::headless {

class TEventLog;

class THeadlessMessageLoop final : public IMessageLoop {
public:
    explicit THeadlessMessageLoop(TEventLog* log = nullptr) : log_(log) {}

    void PostMessage(HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // Runs the idle handler (the stand-in for toolkit events) while the queue
    // is empty, then waits for a posted message. Raises std::runtime_error
    // when nothing arrives within the wait limit, so a test fails instead of
    // hanging.
    bool GetMessage(MSG& msg) override;
    bool PeekMessage(MSG& msg) override;
    void DispatchMessage(const MSG& msg) override;
    void ProcessEvents() override;
    void Quit() override;
    void Sleep(uint32_t milliseconds) override;

    // Called by GetMessage and ProcessEvents while no message is queued.
    void SetIdleHandler(std::function<void()> handler) { idle_ = std::move(handler); }
    void SetWaitLimit(std::chrono::milliseconds limit) { waitLimit_ = limit; }
    const std::vector<uint32_t>& Sleeps() const { return sleeps_; }

private:
    TEventLog* log_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<MSG> queue_;
    std::function<void()> idle_;
    std::chrono::milliseconds waitLimit_{10000};
    std::vector<uint32_t> sleeps_;
};

} // namespace plat::headless

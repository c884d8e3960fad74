#pragma once
// The thread's message loop on Qt: a queue of posted messages beside Qt's
// event loop. PostMessage may come from any thread (the scanner manager posts
// from its own); it wakes the waiting GetMessage through Qt's event queue, and
// GetMessage keeps Qt's events (painting, input, timers) flowing while it waits.
#include "platform/core/MessageLoop.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace plat {

class TQtMessageLoop final : public IMessageLoop {
public:
    void PostMessage(HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // False for a posted WM_QUIT or after Quit (once per Quit).
    bool GetMessage(MSG& msg) override;
    bool PeekMessage(MSG& msg) override;
    void DispatchMessage(const MSG& msg) override;
    void ProcessEvents() override;
    void Quit() override;

private:
    void Wake();
    std::mutex mutex_;
    std::condition_variable posted_; // for use without a Qt application
    std::deque<MSG> queue_;
    bool quit_ = false;
};

} // namespace plat

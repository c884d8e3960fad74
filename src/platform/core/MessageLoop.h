#pragma once
// The thread's message loop: the toolkit's own event loop plus a queue of
// posted messages. GetMessage waits for a posted message while the toolkit's
// events (painting, input, timers) go on being processed; DispatchMessage hands
// a message to its window's handler. The TWAIN manager posts its notifications
// here (MSG_XFERREADY, MSG_CLOSEDSREQ), possibly from another thread.
#include <cstdint>
#include <functional>

namespace plat {

struct TWindow; // a window of the program; its handler receives dispatched messages
using HWND = TWindow*;

struct MSG {
    HWND hwnd = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

class IMessageLoop {
public:
    virtual ~IMessageLoop() = default;
    // Thread-safe: appends a message and wakes a waiting GetMessage.
    virtual void PostMessage(HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    // Waits for the next posted message, processing toolkit events meanwhile;
    // false when the loop was told to quit (WM_QUIT), true otherwise.
    virtual bool GetMessage(MSG& msg) = 0;
    // Without waiting: true and the message when one is queued.
    virtual bool PeekMessage(MSG& msg) = 0;
    virtual void DispatchMessage(const MSG& msg) = 0;
    // Processes pending toolkit events once, without waiting.
    virtual void ProcessEvents() = 0;
    virtual void Quit() = 0;
    // Sleep while this loop is installed: waits without processing events.
    // The headless loop records the wait instead of spending it.
    virtual void Sleep(uint32_t milliseconds);
};

// A window that receives dispatched messages. The TWAIN manager receives the
// parent window as an opaque handle and posts to it through PostMessage.
struct TWindow {
    std::function<void(const MSG&)> Handler;
};

constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_USER = 0x0400;

// Sleep: waits the given milliseconds (the toolkit's events are not
// processed), through the installed message loop when there is one.
void Sleep(uint32_t milliseconds);

} // namespace plat

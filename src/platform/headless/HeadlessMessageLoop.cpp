/*
 * Hands out posted messages in posting order, guarded by one mutex; a condition variable wakes a
 * GetMessage that is waiting for a post from another thread. The idle handler runs only while the
 * queue is empty and outside the lock, so it may post messages itself.
 */
#include "platform/headless/HeadlessMessageLoop.h"

#include "platform/headless/EventLog.h"

#include <stdexcept>
#include <string>

namespace plat::headless {

void THeadlessMessageLoop::PostMessage(HWND hwnd, uint32_t message, uintptr_t wParam,
                                       intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({hwnd, message, wParam, lParam});
    }
    // Notifying after the lock is released lets the woken waiter take the mutex at once.
    posted_.notify_all();
}

bool THeadlessMessageLoop::PeekMessage(MSG& msg) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    msg = queue_.front();
    queue_.pop_front();
    return true;
}

bool THeadlessMessageLoop::GetMessage(MSG& msg) {
    ProcessEvents();
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits at most waitLimit_ (10 seconds unless changed); the result is false only for WM_QUIT,
    // which Quit posts.
    if (!posted_.wait_for(lock, waitLimit_, [this] { return !queue_.empty(); }))
        throw std::runtime_error("GetMessage: no message was posted");
    msg = queue_.front();
    queue_.pop_front();
    return msg.message != WM_QUIT;
}

void THeadlessMessageLoop::DispatchMessage(const MSG& msg) {
    // A message with no window, such as the one Quit posts, or whose window has no handler, is
    // dropped.
    if (msg.hwnd != nullptr && msg.hwnd->Handler) msg.hwnd->Handler(msg);
}

void THeadlessMessageLoop::ProcessEvents() {
    bool empty;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        empty = queue_.empty();
    }
    if (empty && idle_) idle_();
}

void THeadlessMessageLoop::Quit() {
    PostMessage(nullptr, WM_QUIT, 0, 0);
}

void THeadlessMessageLoop::Sleep(uint32_t milliseconds) {
    // Recorded without taking the mutex and without waiting.
    sleeps_.push_back(milliseconds);
    if (log_) log_->Add("sleep " + std::to_string(milliseconds));
}

} // namespace plat::headless

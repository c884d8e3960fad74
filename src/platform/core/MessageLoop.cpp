/*
 * Sleep waits the given milliseconds, handing the wait to the installed message loop when there is
 * one; that loop's default implementation just blocks the thread.
 */
#include "platform/core/MessageLoop.h"

#include "platform/core/Backends.h"

#include <chrono>
#include <thread>

namespace plat {

void IMessageLoop::Sleep(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void Sleep(uint32_t milliseconds) {
    if (IMessageLoop* loop = Backends().MessageLoop) {
        loop->Sleep(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace plat

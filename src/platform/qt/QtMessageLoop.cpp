/*
 * Keeps posted messages in a mutex-guarded deque that GetMessage and PeekMessage drain in posting
 * order. Producers push under the lock, then Wake signals both the condition variable and Qt's
 * event dispatcher, so a GetMessage blocked either way rechecks the queue. GetMessage releases the
 * mutex before Qt processes events, so a handler running inside processEvents can post without
 * deadlock.
 */
#include "platform/qt/QtMessageLoop.h"

#include <QCoreApplication>

namespace plat {

void TQtMessageLoop::Wake() {
    // Wakes a GetMessage that, with no Qt application, is sleeping on the condition variable.
    posted_.notify_all();
    // Posting to the application object is thread-safe and ends the wait of
    // processEvents(WaitForMoreEvents) on the user-interface thread.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
}

void TQtMessageLoop::PostMessage(HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(MSG{hwnd, message, wParam, lParam});
    }
    Wake();
}

bool TQtMessageLoop::GetMessage(MSG& msg) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The quit flag is checked before the queue, so Quit takes effect even when messages
            // are waiting; it is cleared so that a later GetMessage runs again.
            if (quit_) {
                quit_ = false;
                return false;
            }
            if (!queue_.empty()) {
                msg = queue_.front();
                queue_.pop_front();
                // A queued WM_QUIT is still copied into msg, but it ends the caller's loop.
                return msg.message != WM_QUIT;
            }
            if (!QCoreApplication::instance()) {
                // The predicate covers spurious wakeups; the lock is held again when the wait
                // returns.
                posted_.wait(lock, [this] { return quit_ || !queue_.empty(); });
                continue;
            }
        }
        // Runs outside the lock and returns after Qt events or the empty queued call that Wake
        // posts, after which the loop rechecks quit and the queue.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

bool TQtMessageLoop::PeekMessage(MSG& msg) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    msg = queue_.front();
    // Unlike GetMessage, this ignores the quit flag and hands out WM_QUIT like any other message.
    queue_.pop_front();
    return true;
}

void TQtMessageLoop::DispatchMessage(const MSG& msg) {
    // Messages without a window or handler are dropped silently.
    if (msg.hwnd && msg.hwnd->Handler) msg.hwnd->Handler(msg);
}

void TQtMessageLoop::ProcessEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void TQtMessageLoop::Quit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    Wake();
}

} // namespace plat

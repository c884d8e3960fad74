/*
 * Supplies message-loop and clipboard backends for tests and installs them in place of the
 * platform's for the lifetime of a ScopedTestBackends. Posted messages go into a deque under a
 * mutex. GetMessage blocks on a condition variable until one arrives, and PeekMessage takes one
 * only if one is already waiting. Quit posts WM_QUIT, which ends a GetMessage loop. The clipboard
 * owns at most one DIB block at a time and frees it when the block is replaced, emptied or
 * destroyed. Readers always get a fresh copy that they must free themselves.
 */
#pragma once
// Small stand-ins for the message loop and the clipboard, enough for the
// acquisition component: a thread-safe queue of posted messages and a
// clipboard holding one packed DIB in memory.
#include "platform/core/Backends.h"
#include "platform/core/Clipboard.h"
#include "platform/core/MessageLoop.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace kvtest {

class TestMessageLoop : public plat::IMessageLoop {
public:
    // Waiting readers are notified after the lock is released.
    void PostMessage(plat::HWND hwnd, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(plat::MSG{hwnd, message, wParam, lParam});
        }
        ready_.notify_all();
    }
    // Removes WM_QUIT too, but then returns false, so a GetMessage loop ends.
    bool GetMessage(plat::MSG& msg) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // A test that waits for a message nobody posts would hang: end it.
        if (!ready_.wait_for(lock, std::chrono::seconds(60), [&] { return !queue_.empty(); })) {
            std::fprintf(stderr, "GetMessage: nothing was posted within 60 s\n");
            std::abort();
        }
        msg = queue_.front();
        queue_.pop_front();
        return msg.message != plat::WM_QUIT;
    }
    // Does not wait and does not treat WM_QUIT specially.
    bool PeekMessage(plat::MSG& msg) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return false;
        msg = queue_.front();
        queue_.pop_front();
        return true;
    }
    void DispatchMessage(const plat::MSG& msg) override {
        // Messages without a window or handler, such as the WM_QUIT from Quit, are dropped.
        if (msg.hwnd && msg.hwnd->Handler) msg.hwnd->Handler(msg);
    }
    void ProcessEvents() override {}
    void Quit() override { PostMessage(nullptr, plat::WM_QUIT, 0, 0); }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<plat::MSG> queue_;
};

class TestClipboard : public plat::IClipboard {
public:
    ~TestClipboard() override { plat::GlobalFree(dib_); }
    bool Open() override {
        // A second Open without Close is refused, as is any Open while refuseOpen is set.
        if (refuseOpen || open_) return false;
        open_ = true;
        return true;
    }
    void Close() override { open_ = false; }
    void Empty() override {
        plat::GlobalFree(dib_);
        dib_ = nullptr;
    }
    // Takes ownership of the new block and frees the block it held before.
    void SetDib(plat::HGLOBAL dib) override {
        plat::GlobalFree(dib_);
        dib_ = dib;
    }
    // Returns a copy of the same size that the caller must free; the clipboard keeps its own
    // block.
    plat::HGLOBAL GetDib() override {
        if (!dib_) return nullptr;
        const size_t size = plat::GlobalSize(dib_);
        plat::HGLOBAL copy = plat::GlobalAlloc(plat::GHND, size);
        std::memcpy(plat::GlobalLock(copy), plat::GlobalLock(dib_), size);
        plat::GlobalUnlock(copy);
        plat::GlobalUnlock(dib_);
        return copy;
    }
    bool HasPicture() override { return dib_ != nullptr; }
    bool IsOpen() const { return open_; }
    bool refuseOpen = false;

private:
    plat::HGLOBAL dib_ = nullptr;
    bool open_ = false;
};

// Installs both for the lifetime of the object, restoring the previous set.
class ScopedTestBackends {
public:
    // Copies the current set and replaces only the message loop and the clipboard, so the other
    // backends stay as they were.
    ScopedTestBackends() {
        plat::TBackends set = plat::Backends();
        set.MessageLoop = &loop;
        set.Clipboard = &clipboard;
        previous_ = plat::InstallBackends(set);
    }
    // The destructor body runs before the members are destroyed, so the installed set never points
    // at destroyed objects.
    ~ScopedTestBackends() { plat::InstallBackends(previous_); }
    TestMessageLoop loop;
    TestClipboard clipboard;

private:
    plat::TBackends previous_;
};

} // namespace kvtest

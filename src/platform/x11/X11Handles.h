#pragma once
// Owners for the Xlib resources the screen reader holds: the display
// connection, client-side images and MIT shared-memory segments. Only the X11
// sources include this header (Xlib's macros clash with Qt's names).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <memory>

namespace plat {

struct TDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using TDisplayPtr = std::unique_ptr<Display, TDisplayCloser>;

// Destroys an XImage. Images whose pixels live in a shared-memory segment
// have their data pointer cleared first, so only the header is freed.
struct TImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using TImagePtr = std::unique_ptr<XImage, TImageDestroyer>;

// A shared-memory segment attached to this process and to the X server.
// Created removed-on-last-detach, so a crash leaves no segment behind.
class TShmSegment {
public:
    // nullptr when the segment cannot be created or the server cannot attach
    // it (a remote server, or one without the extension).
    static std::unique_ptr<TShmSegment> Create(Display* display, size_t bytes);
    ~TShmSegment();
    TShmSegment(const TShmSegment&) = delete;
    TShmSegment& operator=(const TShmSegment&) = delete;

    XShmSegmentInfo& Info() { return info_; }
    size_t Size() const { return size_; }
    // For a display about to close: the server then drops its attachment
    // with the connection, so the segment need not ask it to detach and wait
    // until it has (the server unmaps the segment meanwhile).
    void LeaveToConnection() { serverAttached_ = false; }

private:
    TShmSegment(Display* display, size_t bytes) : display_(display), size_(bytes) {}
    Display* display_;
    size_t size_;
    XShmSegmentInfo info_{};
    bool serverAttached_ = false;
};

// Collects X protocol errors while it lives instead of letting Xlib's default
// handler end the process; Failed() syncs and tells whether any arrived.
class TXErrorTrap {
public:
    explicit TXErrorTrap(Display* display);
    ~TXErrorTrap();
    TXErrorTrap(const TXErrorTrap&) = delete;
    TXErrorTrap& operator=(const TXErrorTrap&) = delete;
    bool Failed();

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*);
};

} // namespace plat

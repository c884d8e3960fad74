#pragma once
// A private X server for one test: Xvfb on a free display number (chosen by
// the server itself through -displayfd), waited for, pointed to by DISPLAY
// while it lives, and stopped by its process id.
#include <string>
#include <sys/types.h>

namespace kvtest {

class TXvfbServer {
public:
    // width × height × depth (8, 16 or 24). Aborts the test program when the
    // server does not come up within a few seconds.
    TXvfbServer(int width, int height, int depth);
    ~TXvfbServer();
    TXvfbServer(const TXvfbServer&) = delete;
    TXvfbServer& operator=(const TXvfbServer&) = delete;

    // ":N", also set as DISPLAY for this process and its children.
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string previousDisplay_;
    bool hadDisplay_ = false;
};

} // namespace kvtest

#pragma once
// A window manager (openbox) on the test's own X server, as on a desktop:
// started on DISPLAY, waited for until it manages the screen, stopped by its
// process id.
#include <string>
#include <sys/types.h>

namespace kvtest {

class TWindowManager {
public:
    // home: where openbox may keep its settings (the test's own folder).
    // Aborts the test program when it does not take the screen within a few
    // seconds.
    explicit TWindowManager(const std::string& home);
    ~TWindowManager();
    TWindowManager(const TWindowManager&) = delete;
    TWindowManager& operator=(const TWindowManager&) = delete;

private:
    pid_t pid_ = -1;
};

} // namespace kvtest

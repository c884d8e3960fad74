/*
 * Starts openbox as a child process with its standard streams on /dev/null and HOME and the XDG
 * config and cache folders under the given path. It then polls the root window for up to 20
 * seconds until the window manager names its check window there. The destructor stops it with
 * SIGTERM and reaps it.
 */
#include "WindowManager.h"

#include "support/TempDir.h"
#include "support/Wait.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

TWindowManager::TWindowManager(const std::string& home) {
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit skips the parent's atexit handlers and buffered
        // output.
        _exit(127);
    }
    // A managing window manager names its check window on the root window.
    bool ended = false;
    const bool managing = WaitUntil(
        [&] {
            int status = -1;
            const std::string said =
                RunCommand("xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>&1", &status);
            if (status == 0 && said.find("window id") != std::string::npos) return true;
            // A child reaped here exited early: that ends the wait at once and still counts as
            // failure below.
            ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
            return ended;
        },
        std::chrono::seconds(20));
    if (managing && !ended) return;
    std::fprintf(stderr, "openbox did not take the screen\n");
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    std::abort();
}

TWindowManager::~TWindowManager() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

} // namespace kvtest

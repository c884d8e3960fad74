#include "WindowManager.h"

#include "support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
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
        _exit(127);
    }
    // A managing window manager names its check window on the root window.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = -1;
        const std::string said =
            RunCommand("xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>&1", &status);
        if (status == 0 && said.find("window id") != std::string::npos) return;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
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

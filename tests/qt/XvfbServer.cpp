/*
 * Forks Xvfb with the write end of a pipe named in -displayfd, and reads the display number the
 * server writes there once it accepts connections. It then sets DISPLAY to that number, keeping
 * any earlier value for the destructor to restore after it stops and reaps the server.
 */
#include "XvfbServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

TXvfbServer::TXvfbServer(int width, int height, int depth) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    const std::string screen =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    const std::string fd = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, read returns 0 once the child exits or closes its copy,
    // so a server that dies unstarted ends the loop.
    close(fds[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // A 200 ms poll rechecks the deadline; a timeout or an interrupted poll just loops.
        if (poll(&p, 1, 200) <= 0) continue;
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) break;
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        std::abort();
    }
    // Digits up to the newline, e.g. 7 then a newline, give ":7".
    display_ = ":" + number;
    if (const char* previous = std::getenv("DISPLAY")) {
        hadDisplay_ = true;
        previousDisplay_ = previous;
    }
    setenv("DISPLAY", display_.c_str(), 1);
}

TXvfbServer::~TXvfbServer() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    if (hadDisplay_)
        setenv("DISPLAY", previousDisplay_.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace kvtest

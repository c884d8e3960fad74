#include "platform/core/IsolatedCall.h"

#include "platform/core/Exceptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plat {

namespace {

// The child's half: the result goes back through the pipe, then the child
// ends without running anything of the caller's (exit handlers, destructors
// of the caller's objects, a catch block further up).
[[noreturn]] void RunChild(const std::function<int32_t()>& call, int resultPipe) {
    int32_t result = 0;
    try {
        result = call();
    } catch (...) {
        ::_exit(EXIT_FAILURE);
    }
    std::fflush(nullptr); // what the module itself wrote to stdout or stderr
    const auto* bytes = reinterpret_cast<const char*>(&result);
    size_t sent = 0;
    while (sent < sizeof result) {
        const ssize_t n = ::write(resultPipe, bytes + sent, sizeof result - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(EXIT_FAILURE);
        sent += size_t(n);
    }
    ::_exit(EXIT_SUCCESS);
}

} // namespace

TIsolatedResult RunIsolated(const std::function<int32_t()>& call) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) RaiseLastOSError();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        const int code = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        RaiseLastOSError(code);
    }
    if (child == 0) {
        ::close(fds[0]);
        RunChild(call, fds[1]);
    }
    ::close(fds[1]);

    int32_t result = 0;
    auto* bytes = reinterpret_cast<char*>(&result);
    size_t received = 0;
    while (received < sizeof result) {
        const ssize_t n = ::read(fds[0], bytes + received, sizeof result - received);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the child ended before it could answer
        received += size_t(n);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno == EINTR) continue;
        // Reaped by someone else (SIGCHLD ignored): the answer alone tells.
        if (received == sizeof result) return {true, result, ""};
        return {false, 0, "ended without answering"};
    }

    if (WIFEXITED(status) && WEXITSTATUS(status) == EXIT_SUCCESS && received == sizeof result)
        return {true, result, ""};
    if (WIFSIGNALED(status))
        return {false, 0, std::string("crashed with ") + ::strsignal(WTERMSIG(status))};
    return {false, 0, "ended with exit status " + std::to_string(WEXITSTATUS(status))};
}

} // namespace plat

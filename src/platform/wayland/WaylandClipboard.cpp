/*
 * Puts a PNG on the Wayland clipboard by spawning wl-copy. Its standard input is a pipe fed with
 * the bytes, its standard error a second pipe read after it exits, and its output goes to
 * /dev/null. Both pipes are close-on-exec, so only the ends duplicated onto the child's standard
 * streams reach wl-copy. Failure to start, an abnormal or non-zero exit, or an incomplete write is
 * raised with whatever wl-copy printed.
 */
#include "platform/wayland/WaylandClipboard.h"

#include "platform/core/Exceptions.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plat {

namespace {

const char* const WlCopy = "wl-copy";

// Owns one descriptor and closes it on destruction; Close may be called more than once.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

} // namespace

bool WlCopyAvailable() {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    const std::string folders = path;
    size_t start = 0;
    // The test is <= so the last entry is visited too: "/usr/bin:/bin" is looked at as "/usr/bin",
    // then "/bin".
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        // An empty entry would mean the current folder: never looked in.
        if (!folder.empty() && folder[0] == '/') {
            const std::string file = folder + "/" + WlCopy;
            struct stat st {};
            if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(file.c_str(), X_OK) == 0)
                return true;
        }
        start = end + 1;
    }
    return false;
}

void ServeWithWlCopy(const std::vector<uint8_t>& png) {
    int input[2], errors[2];
    if (pipe2(input, O_CLOEXEC) != 0) RaiseLastOSError();
    TFd inputRead(input[0]), inputWrite(input[1]);
    if (pipe2(errors, O_CLOEXEC) != 0) RaiseLastOSError();
    TFd errorsRead(errors[0]), errorsWrite(errors[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputRead.Get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorsWrite.Get(), STDERR_FILENO);
    char program[] = "wl-copy", type[] = "--type", mime[] = "image/png";
    char* argv[] = {program, type, mime, nullptr};
    pid_t child = -1;
    // posix_spawnp searches the PATH itself and returns an error number rather than setting errno.
    const int spawned = posix_spawnp(&child, WlCopy, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw Exception("The clipboard of a Wayland session needs wl-copy (package "
                        "wl-clipboard): " +
                        SysErrorMessage(spawned));
    // The parent's copies of the child's ends are closed. Closing the input's write end later is
    // then the only thing that gives wl-copy end of file.
    inputRead.Close();
    errorsWrite.Close();

    // A wl-copy that ended early must not end us with SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    size_t done = 0;
    while (done < png.size()) {
        const ssize_t n = write(inputWrite.Get(), png.data() + done, png.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write or any other error stops the loop with done short of the size, which
        // is reported as failure below.
        if (n <= 0) break;
        done += size_t(n);
    }
    // End of file lets wl-copy finish taking the picture; its foreground process can only exit
    // after that.
    inputWrite.Close();
    sigaction(SIGPIPE, &previous, nullptr);

    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // wl-copy's background server keeps the pipe open: read only what the
    // ended process left in it.
    fcntl(errorsRead.Get(), F_SETFL, O_NONBLOCK);
    std::string said;
    char buffer[512];
    // Non-blocking reads end at end of file or as soon as nothing more is waiting.
    for (ssize_t n; (n = read(errorsRead.Get(), buffer, sizeof buffer)) > 0;)
        said.append(buffer, size_t(n));
    // Trailing newlines and spaces are trimmed so the message ends cleanly after the colon.
    while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
        said.pop_back();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || done != png.size())
        throw Exception("wl-copy could not put the picture on the clipboard" +
                        (said.empty() ? std::string() : ": " + said));
}

} // namespace plat

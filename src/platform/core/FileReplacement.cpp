#include "platform/core/FileReplacement.h"

#include "platform/core/Exceptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {
// Longest part of the target's name that goes into the new file's name, so
// that the name stays within the folder's limit with its suffixes.
constexpr size_t MaxStem = 100;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The name the target's link points to, or the name itself when it is no
// link; empty for a dangling link.
std::string FollowLink(const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(target.c_str(), nullptr),
                                                     &std::free);
    return real ? std::string(real.get()) : std::string();
}

[[noreturn]] void RaiseWrite(const std::string& target, int code) {
    throw EInOutError("Cannot write file \"" + target + "\". " + SysErrorMessage(code));
}
} // namespace

mode_t NewFileMode() {
    // umask(2) can only be read by setting it, which would race with any other
    // thread creating files; the kernel shows it here since Linux 4.7.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

TFileReplacement::TFileReplacement(const std::string& target)
    : name_(target), target_(target), path_(target) {
    const std::string real = FollowLink(target);
    if (real.empty()) return; // a dangling link: writing creates what it names, as before
    target_ = real;
    path_ = real;

    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return;
        // A file its owner protected against writing is not replaced behind
        // the protection's back; the writer's open reports it.
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return;
        replacing_ = true;
        mode_ = st.st_mode & 07777;
        owner_ = st.st_uid;
        group_ = st.st_gid;
    }

    const size_t slash = target_.rfind('/');
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    const size_t dot = base.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
    std::string stem = base.substr(0, dot == std::string::npos ? base.size() : dot);
    if (stem.empty()) stem = "korvalet";
    if (stem.size() > MaxStem) stem.resize(MaxStem);
    // Hidden, so that a file manager showing the folder does not list it.
    std::string name = FolderOf(target_) + "/." + stem + "-XXXXXX" + ext;
    const int fd = ::mkostemps(name.data(), int(ext.size()), O_CLOEXEC);
    if (fd < 0) return; // in place: the writer's open decides and words any error
    fd_ = fd;
    path_ = name;
    inPlace_ = false;
}

TFileReplacement::~TFileReplacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!inPlace_ && !committed_) ::unlink(path_.c_str());
}

void TFileReplacement::Commit() {
    if (committed_) return;
    if (inPlace_) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(fd) != 0) {
            const int code = errno;
            ::close(fd);
            RaiseWrite(name_, code);
        }
        if (fd >= 0) ::close(fd);
        committed_ = true;
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) RaiseWrite(name_, errno);
    if (replacing_) {
        // Owner first: changing it clears set-id bits, which the mode then restores.
        if ((st.st_uid != owner_ || st.st_gid != group_) && ::fchown(fd_, owner_, group_) != 0)
            (void)::fchown(fd_, uid_t(-1), group_); // another's file: keep at least the group
    }
    if (::fchmod(fd_, replacing_ ? mode_ : NewFileMode()) != 0) RaiseWrite(name_, errno);
    // When a file is replaced, the data must be on disk before the name points
    // at it, or a crash right after the rename could leave an empty file where
    // the old one was. A new name has nothing a crash could lose, and the
    // flush waits a disk round trip (several ms for a screen-sized picture),
    // so it is left to the system's writeback as with any plain save.
    if (replacing_ && ::fsync(fd_) != 0) RaiseWrite(name_, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) RaiseWrite(name_, errno);
    if (::rename(path_.c_str(), target_.c_str()) != 0)
        throw EFCreateError("Cannot create file \"" + name_ + "\". " + SysErrorMessage(errno));
    committed_ = true;
    if (!replacing_) return;
    // The rename itself lasts once the folder is flushed; a failure here
    // loses nothing that was there before, so it is not reported.
    const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
}

} // namespace plat

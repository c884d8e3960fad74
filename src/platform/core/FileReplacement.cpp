#include "platform/core/FileReplacement.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/PendingFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {
// Longest part of the target's name that goes into the new file's name, so
// that the name stays within the folder's limit with its suffixes.
constexpr size_t MaxStem = 100;
// The kernel's own limit on links followed in one name.
constexpr int MaxLinks = 40;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A folder anyone may add to, but where only a file's owner (or the
// folder's) may remove or rename it: /tmp and its kind.
bool SharedFolder(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// The file a save to name replaces: name itself, or where its chain of links
// ends (possibly a file that does not exist yet); empty when the chain
// cannot be read or loops, so that the writer's own open words the error.
//
// Links are followed here, not by the kernel (a rename replaces the link
// itself), so the kernel's protected_symlinks rule is applied here too:
// another user could plant a link in /tmp under the name a user is about to
// save to and have the save replace any file the user may write.
std::string FollowLinks(const std::string& name) {
    std::string current = name;
    for (int hops = 0; hops <= MaxLinks; ++hops) {
        struct stat link {};
        if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return current;
        const std::string folder = FolderOf(current);
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) == 0 && SharedFolder(dir) && link.st_uid != ::geteuid() &&
            link.st_uid != dir.st_uid)
            throw EFCreateError(
                "Cannot create file \"" + name + "\". The symbolic link \"" + current +
                "\" belongs to another user in a shared folder and is not followed");
        std::string to(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), to.data(), to.size());
        if (n <= 0 || size_t(n) >= to.size()) return {};
        to.resize(size_t(n));
        current = to.front() == '/' ? to : folder + "/" + to;
    }
    return {};
}

// An unpredictable hidden name beside target that keeps its extension, with
// "XXXXXX" where mkostemps puts the unpredictable part.
std::string HiddenNameTemplate(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    const size_t dot = base.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
    std::string stem = base.substr(0, dot == std::string::npos ? base.size() : dot);
    if (stem.empty()) stem = "korvalet";
    if (stem.size() > MaxStem) stem.resize(MaxStem);
    // Hidden, so that a file manager showing the folder does not list it.
    return FolderOf(target) + "/." + stem + "-XXXXXX" + ext;
}

// The length of the extension HiddenNameTemplate keeps.
size_t ExtensionLength(const std::string& target) {
    const size_t slash = target.rfind('/');
    const size_t dot = target.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
    return target.size() - dot;
}

// Fills the template's "XXXXXX" with letters and digits; false with errno
// when the system gives no random bytes.
bool FillRandom(std::string& name, size_t extLength) {
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    for (size_t got = 0; got < sizeof bytes;) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno != EINTR) return false;
        if (n > 0) got += size_t(n);
    }
    const size_t start = name.size() - extLength - sizeof bytes;
    for (size_t i = 0; i < sizeof bytes; ++i)
        name[start + i] = Letters[bytes[i] % (sizeof Letters - 1)];
    return true;
}

std::string Absolute(const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    std::string cwd(PATH_MAX, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return name;
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    return cwd + "/" + name;
}

std::string DescriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

[[noreturn]] void RaiseWrite(const std::string& target, int code) {
    throw EInOutError("Cannot write file \"" + target + "\". " + SysErrorMessage(code));
}

[[noreturn]] void RaiseCreate(const std::string& target, int code) {
    throw EFCreateError("Cannot create file \"" + target + "\". " + SysErrorMessage(code));
}

// Writes all of [data, data + size) at offset; false with errno on failure.
bool WriteAllAt(int fd, const uint8_t* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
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
    const std::string real = FollowLinks(target);
    if (real.empty()) return; // a loop or an unreadable link: the writer's open says so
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
    if (MakeUnnamed() || MakeNamed()) return;
    // The folder takes no new file. Writing the old file from its start would
    // destroy it at the first failure, so the whole picture is made first.
    if (replacing_) MakeStaging();
}

bool TFileReplacement::MakeUnnamed() {
    const int fd = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string path = DescriptorPath(fd);
    // Without /proc the writer could not open it by name.
    if (::access(path.c_str(), W_OK) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = std::move(path);
    road_ = Road::Unnamed;
    return true;
}

bool TFileReplacement::MakeNamed() {
    std::string name = HiddenNameTemplate(target_);
    const int extLength = int(ExtensionLength(target_));
    const int fd = ::mkostemps(name.data(), extLength, O_CLOEXEC);
    if (fd < 0) return false; // the folder takes no new file
    fd_ = fd;
    path_ = name;
    pending_ = RememberPendingFile(Absolute(name));
    road_ = Road::Named;
    return true;
}

void TFileReplacement::MakeStaging() {
    road_ = Road::Overwrite;
    const int fd = ::memfd_create("korvalet-save", MFD_CLOEXEC);
    if (fd >= 0 && ::access(DescriptorPath(fd).c_str(), W_OK) == 0) {
        fd_ = fd;
        path_ = DescriptorPath(fd);
        return;
    }
    if (fd >= 0) ::close(fd);
    // Without /proc the file in memory has no name the writer could open.
    std::string name = TempDirectory() + "korvalet-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) RaiseCreate(name_, errno);
    fd_ = named;
    path_ = name;
    staged_ = true;
    pending_ = RememberPendingFile(Absolute(name));
}

TFileReplacement::~TFileReplacement() {
    if (fd_ >= 0) ::close(fd_);
    if ((road_ == Road::Named && !committed_) || staged_) ::unlink(path_.c_str());
    ForgetPendingFile(pending_);
}

void TFileReplacement::Commit() {
    if (committed_) return;
    switch (road_) {
    case Road::Direct: {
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
    case Road::Overwrite:
        Overwrite();
        committed_ = true;
        return;
    case Road::Unnamed:
    case Road::Named:
        Prepare();
        Publish();
        committed_ = true;
        break;
    }
    if (!replacing_) return;
    // The rename itself lasts once the folder is flushed; a failure here
    // loses nothing that was there before, so it is not reported.
    const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
}

void TFileReplacement::Prepare() {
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
}

void TFileReplacement::Publish() {
    if (road_ == Road::Unnamed) {
        // A name exists only from here to the rename; the signals that can be
        // caught remove it in between.
        const std::string pattern = HiddenNameTemplate(target_);
        const size_t extLength = ExtensionLength(target_);
        std::string name;
        int code = EEXIST;
        for (int attempt = 0; attempt < 100 && code == EEXIST; ++attempt) {
            name = pattern;
            if (!FillRandom(name, extLength)) RaiseCreate(name_, errno);
            code = ::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0
                       ? 0
                       : errno;
        }
        if (code != 0) RaiseCreate(name_, code);
        path_ = name;
        pending_ = RememberPendingFile(Absolute(name));
        road_ = Road::Named; // from here the destructor removes the name on failure
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) RaiseWrite(name_, errno);
    if (::rename(path_.c_str(), target_.c_str()) != 0) RaiseCreate(name_, errno);
    ForgetPendingFile(pending_);
    pending_ = -1;
}

void TFileReplacement::Overwrite() {
    struct stat staged {};
    if (::fstat(fd_, &staged) != 0) RaiseWrite(name_, errno);
    const off_t size = staged.st_size;
    const int out = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (out < 0) RaiseCreate(name_, errno);
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{out};
    struct stat old {};
    if (::fstat(out, &old) != 0) RaiseWrite(name_, errno);
    if (!S_ISREG(old.st_mode)) RaiseCreate(name_, EINVAL); // swapped since the check
    // Every block the new bytes need, before the first old byte changes; the
    // old length is kept so that a reservation that fails half way leaves the
    // file as it was.
    if (size > 0 && ::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
        const int code = errno;
        // Without reservation, only blocks the old file already holds are sure.
        const bool covered =
            (code == EOPNOTSUPP || code == ENOSYS) && off_t(old.st_blocks) * 512 >= size;
        if (!covered) RaiseWrite(name_, code);
    }
    std::vector<uint8_t> buffer(size_t(std::min<off_t>(std::max<off_t>(size, 1), 1 << 20)));
    for (off_t done = 0; done < size;) {
        const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) RaiseWrite(name_, n == 0 ? EIO : errno);
        if (!WriteAllAt(out, buffer.data(), size_t(n), done)) RaiseWrite(name_, errno);
        done += n;
    }
    if (::ftruncate(out, size) != 0) RaiseWrite(name_, errno);
    if (::fsync(out) != 0) RaiseWrite(name_, errno);
    closer.fd = -1;
    if (::close(out) != 0) RaiseWrite(name_, errno);
}

} // namespace plat

/*
 * Thin POSIX wrappers for file names, folders, temporary files and descriptors, with no shared
 * state. Failures show as false, -1 with errno set, an empty list or "./"; only CreateTempFile
 * raises.
 */
#include "platform/core/Files.h"

#include "platform/core/Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

bool FileExists(const std::string& fileName) {
    struct stat st {};
    // stat follows symbolic links, and anything that is not a directory counts, devices and pipes
    // included.
    return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& fileName) {
    return ::unlink(fileName.c_str()) == 0;
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
    const size_t slash = fileName.rfind('/');
    const size_t dot = fileName.rfind('.');
    // A dot in a folder name is not the start of an extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return fileName + ext;
    // Example: "pic.png" with ".jpg" gives "pic.jpg"; "a.b/c" keeps its dot and gives "a.b/c.jpg".
    return fileName.substr(0, dot) + ext;
}

std::string ProgramDirectory() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink writes no terminating zero and cuts long targets; a result that fills the whole
    // buffer may be cut, so the current folder is used instead.
    if (n <= 0 || size_t(n) >= path.size()) return "./";
    path.resize(size_t(n));
    return path.substr(0, path.rfind('/') + 1);
}

std::string TempDirectory() {
    const char* env = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so dir is never empty when back() is read.
    std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::string CreateTempFile(const std::string& suffix) {
    // mkstemps picks the name and creates the file exclusively (O_EXCL, mode
    // 0600), so nobody can plant a file or link under a name we would use.
    std::string name = TempDirectory() + "korvalet-XXXXXX" + suffix;
    // The suffix length tells mkstemps where the six X's end.
    const int fd = ::mkstemps(name.data(), int(suffix.size()));
    if (fd < 0) RaiseLastOSError();
    ::close(fd);
    return name;
}

int OpenEmptied(const std::string& fileName, int access, mode_t mode) {
    const int fd = ::open(fileName.c_str(), access | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat st {};
    // O_TRUNC leaves anything but a regular file as it is; so does this.
    if (::fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size == 0)) return fd;
    if (::ftruncate(fd, 0) != 0) {
        const int code = errno;
        ::close(fd);
        // close may change errno, so the ftruncate error is put back.
        errno = code;
        return -1;
    }
    return fd;
}

std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return names;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        // With FNM_PERIOD a leading dot only matches a pattern that starts with a dot, so ".",
        // ".." and hidden names are skipped.
        if (::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
        struct stat st {};
        // stat follows links, so a link to a regular file is listed; folders and entries that stat
        // cannot read are not.
        if (::stat((prefix + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace plat

#include "app/ScanTarget.h"

#include "platform/core/Exceptions.h"
#include "shell/SaveDispatch.h"
#include "shell/UserFolders.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

// 0 when the folder accepts a new file, else the error that refused it.
int FolderRefusal(const std::string& folder) {
#ifdef O_TMPFILE
    // A file without a name: nothing is left behind, whatever happens next.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    // File systems without unnamed files say so; try a named one there.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
#endif
    std::string name = folder + "/.korvalet-check-XXXXXX";
    const int named = ::mkstemp(name.data());
    if (named < 0) return errno;
    ::close(named);
    ::unlink(name.c_str());
    return 0;
}

// Whether an existing regular file opens for writing (without changing it).
bool ExistingFileWritable(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

void CheckScanTarget(const std::string& fileName) {
    const std::filesystem::path path(fileName);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw plat::Exception("Cannot save the scan as " + Quoted(fileName) +
                              ": it is a folder. Nothing was scanned.");
    const std::string folder =
        path.has_parent_path() ? path.parent_path().string() : std::string(".");
    const int refusal = FolderRefusal(folder);
    if (refusal == 0 || ExistingFileWritable(fileName)) return;
    throw plat::Exception("Cannot save the scan as " + Quoted(fileName) + ": the folder " +
                          Quoted(folder) + " does not accept a new file (" +
                          plat::SysErrorMessage(refusal) + "). Nothing was scanned.");
}

std::string KeptPagesFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // The base directory specification ignores a relative path.
    const std::string base =
        data && data[0] == '/' ? std::string(data) : HomeFolder() + "/.local/share";
    return base + "/korvalet";
}

std::string KeepScannedPage(plat::TBitmap& page) {
    const std::string folder = KeptPagesFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw plat::Exception("Cannot make the folder " + Quoted(folder) + ": " + ec.message());
    ::chmod(folder.c_str(), 0700);

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "scan-%Y%m%d-%H%M%S", &local);
    std::string name;
    for (int n = 1;; ++n) {
        name = folder + "/" + stamp + (n == 1 ? "" : "-" + std::to_string(n)) + ".png";
        // Claimed exclusively, so that no earlier page is ever replaced.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        if (errno != EEXIST || n >= 1000)
            throw plat::Exception("Cannot create " + Quoted(name) + ": " +
                                  plat::SysErrorMessage(errno));
    }
    try {
        TSaveOptions options;
        options.NameAsGiven = true;
        SaveResultImage(page, name, 1, options);
    } catch (...) {
        ::unlink(name.c_str());
        throw;
    }
    return name;
}

} // namespace kv

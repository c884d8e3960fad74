#include "platform/core/Modules.h"

#include "platform/core/ModuleFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace plat {

namespace {

struct FdGuard {
    int fd = -1;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
    int Release() { return std::exchange(fd, -1); }
};

TLoadedModule Refuse(TModuleRefusal refusal, std::string why) {
    return {nullptr, refusal, std::move(why)};
}

std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The dynamic loader knows a module by the name it was loaded under, and
// answers a later dlopen of the same name with the module it has, whatever
// file the name now leads to. Modules are loaded as "/proc/self/fd/N", so N
// stays open, leading to the same file, for as long as the module may be
// resident (a module can outlive dlclose), and a file loaded again goes
// through the name it was first loaded under.
struct TResidentFiles {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, int> fds;
};
TResidentFiles& Resident() {
    static TResidentFiles* const files = new TResidentFiles; // used by destructors at exit
    return *files;
}

std::string DescriptorName(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

TLoadedModule TModule::Load(const std::string& path, const char* requiredExport) {
    // A bare name would make the loader search its path, a relative one the
    // working folder: neither is a file we can check first.
    if (path.empty() || path[0] != '/')
        return Refuse(TModuleRefusal::Unsafe, "not an absolute file name");
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return Refuse(TModuleRefusal::NotAModule, ErrnoText("cannot be opened"));
    const std::string real = resolved.get();
    const size_t slash = real.rfind('/');
    const std::string folderName = slash == 0 ? "/" : real.substr(0, slash);
    const std::string base = real.substr(slash + 1);

    // The folder is opened first and the file through it without following a
    // link, so the file examined is the one that lies in the folder examined.
    const FdGuard folder{::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY)};
    if (folder.fd < 0) return Refuse(TModuleRefusal::NotAModule, ErrnoText("cannot be opened"));
    // O_NONBLOCK: a FIFO put in the file's place must not hang the check.
    FdGuard file{::openat(folder.fd, base.c_str(),
                          O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW)};
    if (file.fd < 0) return Refuse(TModuleRefusal::NotAModule, ErrnoText("cannot be opened"));

    struct stat st {};
    if (::fstat(file.fd, &st) != 0)
        return Refuse(TModuleRefusal::NotAModule, ErrnoText("cannot be examined"));
    if (!S_ISREG(st.st_mode)) return Refuse(TModuleRefusal::NotAModule, "not a regular file");
    if (std::string why = CheckOwnedByUserOrRoot(st, "the file"); !why.empty())
        return Refuse(TModuleRefusal::Unsafe, std::move(why));
    struct stat folderSt {};
    if (::fstat(folder.fd, &folderSt) != 0)
        return Refuse(TModuleRefusal::NotAModule, ErrnoText("its folder cannot be examined"));
    if (std::string why = CheckOwnedByUserOrRoot(folderSt, "its folder " + folderName);
        !why.empty())
        return Refuse(TModuleRefusal::Unsafe, std::move(why));

    if (std::string why = CheckSharedObject(file.fd); !why.empty())
        return Refuse(TModuleRefusal::NotAModule, std::move(why));
    if (requiredExport && !ExportsSymbol(file.fd, requiredExport))
        return Refuse(TModuleRefusal::NotAModule,
                      std::string("it does not export ") + requiredExport);

    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    TResidentFiles& resident = Resident();
    const std::lock_guard<std::mutex> hold(resident.lock);
    const auto known = resident.fds.find(id);
    const int fd = known != resident.fds.end() ? known->second : file.fd;
    // RTLD_LOCAL: a plug-in's symbols must not satisfy another plug-in's.
    void* handle = ::dlopen(DescriptorName(fd).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        return Refuse(TModuleRefusal::NotAModule,
                      std::string("it cannot be loaded: ") + (error ? error : "unknown error"));
    }
    if (known == resident.fds.end()) resident.fds.emplace(id, file.Release());
    return {std::unique_ptr<TModule>(new TModule(handle, path, id)), TModuleRefusal::None, ""};
}

TModule::~TModule() {
    TResidentFiles& resident = Resident();
    const std::lock_guard<std::mutex> hold(resident.lock);
    ::dlclose(handle_);
    const auto known = resident.fds.find(id_);
    if (known == resident.fds.end()) return;
    // Still resident (another TModule holds it, or it cannot be unloaded):
    // its name must keep leading to it.
    if (void* still = ::dlopen(DescriptorName(known->second).c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
        ::dlclose(still);
        return;
    }
    ::close(known->second);
    resident.fds.erase(known);
}

void* TModule::Symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

} // namespace plat

#pragma once
// Shared objects loaded at run time (the platform's DLLs): the plug-in
// modules, the window module and the scanner manager all come in through
// TModule::Load, so one rule decides which code the program runs.
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>

namespace plat {

class TModule;

// Why TModule::Load turned a file away.
enum class TModuleRefusal {
    None,       // loaded
    Unsafe,     // someone other than root or the user running the program could change it
    NotAModule, // missing, not a complete shared object for this machine, without the
                // required export, or refused by the dynamic loader
};

struct TLoadedModule {
    std::unique_ptr<TModule> Module; // null when refused
    TModuleRefusal Refusal = TModuleRefusal::None;
    std::string Why; // "" when loaded; otherwise why not, e.g. "the file is world-writable"
};

class TModule {
public:
    // Loads the shared object at path, an absolute name, when all of these hold:
    //  - the file (symbolic links followed) and the folder holding it are
    //    owned by root or by the user running the program, and neither may be
    //    written by its group or by others (else Unsafe);
    //  - it is a regular file holding a complete ELF shared object for this
    //    machine (see CheckSharedObject) and, when requiredExport is given,
    //    defines that symbol (else NotAModule, without loading it).
    // The folder and then the file are opened once and every check is made on
    // the open descriptors; the loader is handed the same descriptor
    // (/proc/self/fd/N), so the file checked is the file loaded even when the
    // name is changed meanwhile; N stays open while the module is resident. Loading runs the
    // module's constructors, which is why nothing reaches the loader before the checks. Raises
    // nothing.
    static TLoadedModule Load(const std::string& path, const char* requiredExport = nullptr);
    ~TModule();
    TModule(const TModule&) = delete;
    TModule& operator=(const TModule&) = delete;
    // nullptr when the module has no such symbol.
    void* Symbol(const char* name) const;
    // The name it was loaded by, as given.
    const std::string& Path() const { return path_; }

private:
    TModule(void* handle, std::string path, std::pair<dev_t, ino_t> id)
        : handle_(handle), path_(std::move(path)), id_(id) {}
    void* handle_;
    std::string path_;
    std::pair<dev_t, ino_t> id_; // the file's, to find the name it is loaded under
};

} // namespace plat

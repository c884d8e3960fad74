#pragma once
// Shared objects loaded at run time (the platform's DLLs).
#include <memory>
#include <string>

namespace plat {

class TModule {
public:
    // nullptr when the file cannot be loaded.
    static std::unique_ptr<TModule> Load(const std::string& path);
    ~TModule();
    TModule(const TModule&) = delete;
    TModule& operator=(const TModule&) = delete;
    // nullptr when the module has no such symbol.
    void* Symbol(const char* name) const;
    const std::string& Path() const { return path_; }

private:
    TModule(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    std::string path_;
};

} // namespace plat

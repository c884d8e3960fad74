#include "platform/core/Modules.h"

#include <dlfcn.h>

namespace plat {

std::unique_ptr<TModule> TModule::Load(const std::string& path) {
    // RTLD_LOCAL: a plug-in's symbols must not satisfy another plug-in's.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    return std::unique_ptr<TModule>(new TModule(handle, path));
}

TModule::~TModule() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

void* TModule::Symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

} // namespace plat

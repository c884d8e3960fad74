#include "shell/PluginHooks.h"

namespace kv {

namespace {
std::string& Options() {
    static std::string options;
    return options;
}
} // namespace

bool ScanPluginFolder(const std::string&) {
    // No plug-in module is loaded yet: the folder contributes no formats.
    return false;
}

void SetPluginOptions(const std::string& options) {
    Options() = options;
}

const std::string& PluginOptions() {
    return Options();
}

} // namespace kv

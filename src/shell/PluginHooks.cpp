#include "shell/PluginHooks.h"

#include "formats/PluginFolder.h"
#include "imagelib/ImageDLLLoader.h"
#include "platform/core/Files.h"

namespace kv {

bool ScanPluginFolder(const std::string& folder) {
    // The program's own folder is scanned once per process, whoever asks first.
    if (folder == plat::ProgramDirectory()) return ScanPluginFolder();
    return DLLLoader().ScanDLLs(folder);
}

void SetPluginOptions(const std::string& options) {
    DLLLoader().Options = options;
}

const std::string& PluginOptions() {
    return DLLLoader().Options;
}

} // namespace kv

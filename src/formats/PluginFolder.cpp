#include "formats/PluginFolder.h"

#include "formats/ImageLibrary.h"
#include "imagelib/ImageDLLLoader.h"
#include "platform/core/Files.h"

namespace kv {

bool ScanPluginFolder() {
    InitializeImageLibrary();
    // Scanning twice would load every module twice.
    static const bool loaded = DLLLoader().ScanDLLs(plat::ProgramDirectory());
    return loaded;
}

} // namespace kv

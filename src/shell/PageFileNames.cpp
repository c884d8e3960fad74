/*
 * Inserts "-page" before the extension of the path's last component.
 */
#include "shell/PageFileNames.h"

namespace kv {

std::string NumberedFileName(const std::string& fileName, int page) {
    const size_t slash = fileName.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = fileName.rfind('.');
    const std::string number = "-" + std::to_string(page);
    // A dot at nameStart starts the name (".png", 2 gives ".png-2"); one before it lies in a
    // folder name.
    if (dot == std::string::npos || dot <= nameStart) return fileName + number;
    return fileName.substr(0, dot) + number + fileName.substr(dot);
}

} // namespace kv

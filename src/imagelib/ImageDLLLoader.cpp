#include "imagelib/ImageDLLLoader.h"

namespace kv {

std::string TImageDLLLoader::Join(const std::vector<std::string>& filters) {
    std::string joined;
    for (const auto& filter : filters) {
        if (filter.empty()) continue;
        if (!joined.empty()) joined += "|";
        joined += filter;
    }
    return joined;
}

} // namespace kv

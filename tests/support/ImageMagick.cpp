#include "support/ImageMagick.h"

#include "support/TempDir.h"

namespace kvtest {

std::string IdentifySize(const std::string& fileName) {
    int status = 0;
    std::string size =
        RunCommand("identify -format '%wx%h\\n' " + Quote(fileName) + " 2>/dev/null", &status);
    if (status != 0) return {};
    size = size.substr(0, size.find('\n'));
    while (!size.empty() && size.back() == '\r')
        size.pop_back();
    return size;
}

std::vector<uint8_t> DecodeWithImageMagick(const std::string& fileName) {
    int status = 0;
    const std::string rgb =
        RunCommand("convert " + Quote(fileName) + " -depth 8 rgb:- 2>/dev/null", &status);
    if (status != 0) return {};
    return {rgb.begin(), rgb.end()};
}

} // namespace kvtest

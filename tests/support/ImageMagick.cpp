/*
 * Runs ImageMagick's identify and convert through RunCommand with the quoted file name and stderr
 * discarded. Any nonzero exit status, and any mismatch in size, gives an empty result.
 */
#include "support/ImageMagick.h"

#include "support/TempDir.h"

#include <cstdio>

namespace kvtest {

std::string IdentifySize(const std::string& fileName) {
    int status = 0;
    std::string size =
        RunCommand("identify -format '%wx%h\\n' " + Quote(fileName) + " 2>/dev/null", &status);
    if (status != 0) return {};
    // Keeps only the first line and strips trailing carriage returns, so a multi-frame file
    // reports its first frame.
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

std::vector<uint32_t> DecodeWithImageMagick(const std::string& fileName, int* width, int* height) {
    // The "[0]" suffix makes both commands read only the first frame.
    const std::string firstFrame = fileName + "[0]";
    int status = 0;
    const std::string size =
        RunCommand("identify -format '%w %h\\n' " + Quote(firstFrame) + " 2>/dev/null", &status);
    if (status != 0 || std::sscanf(size.c_str(), "%d %d", width, height) != 2) return {};
    const std::string rgb =
        RunCommand("convert " + Quote(firstFrame) + " -depth 8 rgb:- 2>/dev/null", &status);
    // Requires exactly three bytes per pixel of the reported size.
    if (status != 0 || rgb.size() != size_t(*width) * size_t(*height) * 3) return {};
    std::vector<uint32_t> out(size_t(*width) * size_t(*height));
    // Each char passes through uint8_t so that a signed char cannot sign-extend. Bytes 0x12, 0x34,
    // 0x56 give 0x123456.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint32_t(uint8_t(rgb[3 * i])) << 16 | uint32_t(uint8_t(rgb[3 * i + 1])) << 8 |
                 uint8_t(rgb[3 * i + 2]);
    return out;
}

} // namespace kvtest

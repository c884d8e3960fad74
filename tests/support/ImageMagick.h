#pragma once
// ImageMagick as a reference reader of the files we write.
#include <cstdint>
#include <string>
#include <vector>

namespace kvtest {

// "WxH" of the file's first frame, as identify reports it; empty if it fails.
std::string IdentifySize(const std::string& fileName);
// The pixels ImageMagick decodes from a file, as R, G, B bytes, top row
// first; empty if it fails.
std::vector<uint8_t> DecodeWithImageMagick(const std::string& fileName);
// The first frame's pixels as 0xRRGGBB, top row first, its size in *width and
// *height; empty if it fails.
std::vector<uint32_t> DecodeWithImageMagick(const std::string& fileName, int* width, int* height);

} // namespace kvtest

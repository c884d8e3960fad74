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

} // namespace kvtest

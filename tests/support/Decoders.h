#pragma once
// Decoders we did not write, reading what the shell wrote: libpng, giflib,
// libtiff and libjpeg. Each gives the picture as R, G, B bytes, top row first.
#include <cstdint>
#include <string>
#include <vector>

namespace kvtest {

struct TDecoded {
    bool ok = false;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool progressive = false; // JPEG only
    int colours = 0;          // GIF only: entries of the colour table used
    std::string error;
};

TDecoded DecodePng(const std::string& fileName);
TDecoded DecodeGif(const std::string& fileName);
TDecoded DecodeTiff(const std::string& fileName);
TDecoded DecodeJpeg(const std::string& fileName);

} // namespace kvtest

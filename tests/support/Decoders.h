#pragma once
// Decoders we did not write, as the one place every test reads our files
// through them: libpng, giflib, libtiff and libjpeg. Pictures come as R, G, B
// bytes, top row first; a decoder's refusal comes as ok false with its text.
#include <array>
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

// libpng's simplified reader, every file as 8-bit RGB.
TDecoded DecodePng(const std::string& fileName);
// The first frame through its colour table.
TDecoded DecodeGif(const std::string& fileName);
// libtiff's RGBA reader; a file libtiff warns about counts as refused.
TDecoded DecodeTiff(const std::string& fileName);
TDecoded DecodeJpeg(const std::string& fileName);

// libtiff's decoding of raw CCITT Group 4 data as the one strip of a width ×
// height bilevel picture (rows of (width + 7) / 8 bytes, 1 black), written to
// and read back from the scratch file file; empty when libtiff refuses it.
std::vector<uint8_t> DecodeGroup4Strip(const std::string& file, const std::vector<uint8_t>& data,
                                       int32_t width, int32_t height);

// What giflib reads of a file: the logical screen, the frame count, and the
// first frame's indices with the colour table that applies to it (R, G, B
// triplets; its local table, else the global one).
struct TGifFile {
    bool ok = false;
    std::string error;
    int screenWidth = 0, screenHeight = 0;
    int frames = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> indices;
    std::vector<uint8_t> colourTable;
};
TGifFile ReadGifFile(const std::string& fileName);

// What libjpeg reads of a file: its size, components and mode, the first two
// quantization tables as libjpeg holds them (zero when absent), and the
// samples, outputComponents per pixel, top row first.
struct TJpegFile {
    bool ok = false;
    std::string error;
    int32_t width = 0, height = 0;
    int components = 0;
    bool progressive = false;
    std::array<uint16_t, 64> luminance{}, chrominance{};
    int outputComponents = 0;
    std::vector<uint8_t> samples;
};
// asRgb: every file decoded to R, G, B; else the colour space libjpeg picks
// by default (grey stays one component).
TJpegFile ReadJpeg(const std::vector<uint8_t>& file, bool asRgb = true);

} // namespace kvtest

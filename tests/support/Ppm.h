#pragma once
// Binary PPM (P6) pictures: what ImageMagick, cjpeg and the PDF renderers read
// and write.
#include <cstdint>
#include <string>
#include <vector>

namespace kvtest {

// Size and red, green, blue samples, rows top first.
struct TRgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};

// Raises std::runtime_error on anything but a P6 file of 8-bit samples.
TRgbImage ReadPpm(const std::string& fileName);
void WritePpm(const std::string& fileName, int32_t width, int32_t height,
              const std::vector<uint8_t>& rgb);

} // namespace kvtest

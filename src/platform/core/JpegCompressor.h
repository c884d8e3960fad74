#pragma once
// The platform's JPEG compression: the one place that drives libjpeg's
// compressor, for the image library's JPEG handler and the "JPG better
// compression" writer alike. libjpeg reports fatal errors by a jump that must
// not cross C++ frames; everything that deals with that stays in the .cpp, and
// callers see exceptions only.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace plat {

// How the rows handed to the compressor hold their pixels.
enum class TJpegInput {
    Bgr,  // 3 bytes a pixel: blue, green, red
    Bgrx, // 4 bytes a pixel: blue, green, red, unused
    Rgb,  // 3 bytes a pixel: red, green, blue
};

struct TJpegSettings {
    int32_t width = 0;
    int32_t height = 0;
    TJpegInput input = TJpegInput::Bgr;
    int quality = 75;         // libjpeg's 1..100 scale, baseline-compatible tables
    bool grey = false;        // one grey component instead of three colour ones
    bool progressive = false; // libjpeg's standard progressive scan script
};

// Row r (0 is the top row) as settings.width pixels in settings.input order.
using TJpegRowSource = std::function<const uint8_t*(int32_t row)>;
// Takes the compressed data in order, in pieces of any size.
using TJpegSink = std::function<void(const uint8_t* data, size_t size)>;

// Compresses the picture with libjpeg's defaults for colour input, the
// floating-point DCT and the given quality, passing the whole JFIF data stream
// to sink. The data depends only on the settings and the pixels.
// Raises plat::Exception with libjpeg's own message when libjpeg refuses (a
// side above 65500, say); an exception that rows or sink raise stops the
// compression and is raised again unchanged. Nothing is left allocated either way.
void CompressJpeg(const TJpegSettings& settings, const TJpegRowSource& rows, const TJpegSink& sink);

} // namespace plat

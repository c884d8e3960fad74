#pragma once
// Writing a picture the host lends as JPEG 2000.
#include "jpeg2000/Options.h"

#include "korvalet/ImagePlugin.h"

#include <cstdint>

namespace jp2 {

enum class Container { JP2, Codestream };

// Writes the container's picture (8-bit palette indices or 24-bit B, G, R) as
// three 8-bit RGB components to fileName: a JP2 file or a bare codestream.
// With a rate, irreversible 9/7 coding aimed at that fraction of the raw size;
// without, the reversible 5/3 transform (lossless). Returns a plug-in result
// code: KV_PLUGIN_CANNOT_OPEN when the file cannot be created,
// KV_PLUGIN_BAD_PIXEL_FORMAT for another PixelType or a missing palette,
// KV_PLUGIN_BAD_DATA for sizes out of range or missing pixels, WriteFailed
// when the encoder or a write fails, KV_PLUGIN_CANNOT_CLOSE when the last bytes
// cannot be flushed. What was written stays.
int32_t WriteJpeg2000(const char* fileName, Container container, const TImageContainer& picture,
                      const EncodeOptions& options);

constexpr int32_t WriteFailed = 7;

} // namespace jp2

#pragma once
// Reading a JPEG 2000 file (JP2 or bare codestream, told apart by its first
// bytes, not by its name) into the record the host takes over.
#include "korvalet/ImagePlugin.h"

#include <cstdint>

namespace jp2 {

// Fills picture: one or two components (grey, grey and alpha) as 8-bit
// indices without a palette (the host's grey ramp); three or more as
// KV_PIXELS_PLANES + n planes of 8 bits: blue, green, red and then any further
// components; or Y, Cb, Cr with Options pointing to "YCbCr" when the file says
// its components are that.
// Samples of other precisions are scaled to 8 bits, signed ones shifted to
// unsigned; subsampled components are repeated to the full grid.
// Returns KV_PLUGIN_CANNOT_OPEN when the file cannot be opened, and
// KV_PLUGIN_BAD_DATA when it is not JPEG 2000, cannot be decoded, or is too
// large for the host. Pixels, when set, is released by ReleasePicture.
int32_t ReadJpeg2000(const char* fileName, TImageContainer& picture);
void ReleasePicture(TImageContainer& picture);

} // namespace jp2

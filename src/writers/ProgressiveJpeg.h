#pragma once
// The "JPG better compression" encoder: libjpeg with its defaults for
// three-component RGB input, the floating-point DCT, quality 47 with
// baseline-compatible tables, and its standard progressive scan script. The
// file is exactly libjpeg's JFIF data stream.
#include "platform/core/Bitmap.h"
#include "platform/core/RowSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// Compressed data for the bitmap (any pixel format; what is not already 24 or
// 32-bit blue, green, red goes through the platform's 24-bit conversion).
// Raises plat::Exception "Bitmap is empty" for a bitmap without pixels, a
// plat::Exception with libjpeg's own message when libjpeg fails, and
// plat::EOutOfMemory when the data does not fit in memory.
std::vector<uint8_t> CompressProgressiveJpeg(const plat::TBitmap& bitmap);
// The same for a picture as rows; "Bitmap is empty" for one without pixels.
std::vector<uint8_t> CompressProgressiveJpeg(plat::IRowSource& rows);

// Compresses the bitmap, then creates (or truncates) fileName and writes the
// data; a failure to compress therefore leaves no file behind. Raises what
// CompressProgressiveJpeg raises, plat::EFCreateError when the file cannot be
// created, and the stream's exceptions on write errors.
void SaveProgressiveJpeg(const plat::TBitmap& bitmap, const std::string& fileName);
void SaveProgressiveJpeg(plat::IRowSource& rows, const std::string& fileName);

} // namespace kv

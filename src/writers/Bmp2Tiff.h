#pragma once
// The TIFF writer: one bitmap as an uncompressed, little-endian, single-image
// TIFF at the depth the platform hands out its device-independent form:
//   1 bit          bilevel when the two colours are black and white
//                  (PhotometricInterpretation 1 for black first, 0 for white
//                  first; the rows as they are), else a 1-bit palette image
//   4 or 8 bits    palette image with a 16-bit colour map (component × 257)
//   24 or 32 bits  8-bit RGB
//   15 or 16 bits  converted to 24 bits first, then written as RGB
// Layout: the 8-byte header, the data blocks, and the image file directory
// last (its offset may be odd). Resolution 87.7 pixels per inch, Software
// "Plenvorask" with its terminating NUL (11 bytes).
#include "platform/core/Bitmap.h"
#include "platform/core/RowSource.h"
#include "platform/core/Stream.h"

#include <cstdint>
#include <string>

namespace kv {

// Creates (or truncates) fileName and writes the TIFF into it.
// The bitmap is checked and prepared before the file is created, so an
// unusable bitmap leaves no empty file behind. Raises what WriteTiff raises,
// and plat::EFCreateError when the file cannot be created.
void SaveTiffFile(const std::string& fileName, const plat::TBitmap* bitmap);

// The file SaveTiffFile writes for a 24-bit bitmap of the picture rows
// gives (every layout written as 8-bit RGB), read one row at a time: for
// pictures that never sit in memory whole. Raises as SaveTiffFile, and what
// rows raises (the new file is then removed and an old one kept).
void SaveTiffRows(const std::string& fileName, plat::IRowSource& rows);

// Writes the whole TIFF at the stream's current position; all offsets in it
// count from that position, and the stream is never sought.
// Raises plat::Exception "Bitmap is nil" (null), "Bitmap is empty" (no pixels),
// "Cannot get the bitmap's pixels" (the platform refuses its device-independent
// form), "Unsupported bit depth: N" (a depth without a layout);
// plat::EOutOfMemory when the file would not fit 32-bit offsets; the stream's
// exceptions on write errors, leaving the stream as far as it was written.
void WriteTiff(plat::TStream& stream, const plat::TBitmap* bitmap);

} // namespace kv

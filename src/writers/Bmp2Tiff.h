#pragma once
// The TIFF writer: one picture as an uncompressed, little-endian,
// single-image TIFF, a bitmap at the depth it has:
//   1 bit          bilevel when the two colours are black and white
//                  (PhotometricInterpretation 1 for black first, 0 for white
//                  first; the rows as they are), else a 1-bit palette image
//   4 or 8 bits    palette image with a 16-bit colour map (component × 257)
//   24 or 32 bits  8-bit RGB
//   15 or 16 bits  converted to 24 bits first, then written as RGB
// (a screen's bitmap by the depth of the screen). Layout: the 8-byte header,
// the data blocks, and the image file directory last (its offset may be
// odd). Resolution 87.7 pixels per inch, Software "Plenvorask" with its
// terminating NUL (11 bytes).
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

// The file SaveTiffFile writes of the picture rows gives, read one row at a
// time: a bitmap's indices (TBitmapRows) as the bitmap's palette image, any
// other rows as 8-bit RGB. Raises "Bitmap is empty" for a picture without
// pixels, what rows raises (the new file is then removed and an old one
// kept), and as SaveTiffFile.
void SaveTiffRows(const std::string& fileName, plat::IRowSource& rows);

// Writes the whole TIFF at the stream's current position; all offsets in it
// count from that position, and the stream is never sought.
// Raises plat::Exception "Bitmap is nil" (null), "Bitmap is empty" (no pixels);
// plat::EOutOfMemory when the file would not fit 32-bit offsets; the stream's
// exceptions on write errors, leaving the stream as far as it was written.
void WriteTiff(plat::TStream& stream, const plat::TBitmap* bitmap);

} // namespace kv

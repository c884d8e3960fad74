#pragma once
// Reads a picture file into a platform bitmap, the way a screen capture
// arrives: a device-dependent bitmap in the screen's format. Indexed 1-, 4- and
// 8-bit inputs keep their depth and palette. Windows bitmaps are read by our
// own validating reader (run-length coded and OS/2 ones by Qt's), everything
// else by Qt's image readers.
#include "platform/core/Bitmap.h"

#include <memory>
#include <string>

namespace kv {

// Raises plat::Exception "Cannot read image \"NAME\": reason" on failure,
// never handing on a partly read picture. Reasons: "it is a folder, not a
// picture file"; "the file is damaged or truncated" (our reader refuses the
// file, Qt's reports invalid data, a PNG, JPEG, BMP or binary PBM/PGM/PPM
// decoder asked for bytes past the end of the file, or a GIF's first picture
// lacks data); "the picture is too large to read (W x H pixels; this
// computer's memory allows N MB per picture)" where N is a quarter of the
// physical memory, at least 128 and at most 2047; else the system's or Qt's
// own text (a missing file, an unknown format).
std::unique_ptr<plat::TBitmap> ReadImageFile(const std::string& fileName);

} // namespace kv

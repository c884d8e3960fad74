#pragma once
// Reads a picture file with Qt's image readers into a platform bitmap, the way
// a screen capture arrives: a device-dependent bitmap in the screen's format.
// Indexed 1-, 4- and 8-bit inputs keep their depth and palette.
#include "platform/core/Bitmap.h"

#include <memory>
#include <string>

namespace kv {

// Raises plat::Exception "Cannot read image \"NAME\": reason" on failure.
std::unique_ptr<plat::TBitmap> ReadImageFile(const std::string& fileName);

} // namespace kv

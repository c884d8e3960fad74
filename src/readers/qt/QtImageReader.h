#pragma once
// Qt's image readers behind ReadImageFile, for every format our own readers
// do not take; lives in the window module so the command line loads Qt only
// for such files.
#include "platform/core/Bitmap.h"

#include <memory>
#include <string>

namespace kv {

// ReadImageFile's contract, for any format Qt reads.
std::unique_ptr<plat::TBitmap> ReadImageWithQt(const std::string& fileName);

} // namespace kv

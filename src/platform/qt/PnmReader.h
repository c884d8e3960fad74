#pragma once
// Our own reader for binary PGM (P5) and PPM (P6) files with 8-bit samples
// (maximum value 255), the form screen captures and scanners write: the
// command line reads them without loading Qt. The picture arrives as the
// other readers hand it on, a device-dependent bitmap (grey as equal red,
// green and blue).
#include "platform/core/Bitmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv {

// Whether the first bytes of a file say binary PGM or PPM ("P5"/"P6" and a
// separator).
bool LooksLikeBinaryPnm(const std::vector<uint8_t>& head);

// nullptr when the header asks for what only the general readers take (other
// maximum values, a zero size, an unusual header layout). Raises
// plat::Exception with ReadImageFile's texts when the pixels are cut short
// ("the file is damaged or truncated") or the picture is too large.
std::unique_ptr<plat::TBitmap> ReadBinaryPnm(const std::string& fileName);

} // namespace kv

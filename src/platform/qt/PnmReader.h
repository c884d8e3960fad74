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

// Where the rows go as they are read.
class IPnmRows {
public:
    virtual ~IPnmRows() = default;
    // Called once, before the first row, with the picture's size.
    virtual void Start(int32_t width, int32_t height) = 0;
    // Row y (0 at the top): width samples of R, G, B (colour) or grey.
    virtual void Row(int32_t y, const uint8_t* samples, bool colour) = 0;
};

// ReadBinaryPnm's reading with the rows handed to rows; false (rows not
// started) when the file is not one this reader takes. Raises as ReadBinaryPnm.
bool ReadBinaryPnmRows(const std::string& fileName, IPnmRows& rows);

// nullptr when the header asks for what only the general readers take (other
// maximum values, a zero size, an unusual header layout). Raises
// plat::Exception with ReadImageFile's texts when the pixels are cut short
// ("the file is damaged or truncated") or the picture is too large.
std::unique_ptr<plat::TBitmap> ReadBinaryPnm(const std::string& fileName);

} // namespace kv

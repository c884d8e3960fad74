#pragma once
// Our own reader for binary PGM (P5) and PPM (P6) files with 8-bit samples
// (maximum value 255), the form screen captures and scanners write: the
// command line reads them without loading Qt. The picture arrives as the
// other readers hand it on, a device-dependent bitmap (grey as equal red,
// green and blue).
#include "platform/core/Bitmap.h"

#include <cstdint>
#include <memory>
#include <span>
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

// The rows of such a file, read in order as they are asked for, in blocks
// of about 256 KB.
class TPnmRowReader {
public:
    TPnmRowReader();
    ~TPnmRowReader();
    TPnmRowReader(const TPnmRowReader&) = delete;
    TPnmRowReader& operator=(const TPnmRowReader&) = delete;

    // Reads the header; false when the file is not one this reader takes.
    // Raises as ReadBinaryPnm for a picture too large.
    bool Open(const std::string& fileName);
    // Whether the file is long enough for every row the header promises.
    bool Complete() const;
    // The next row (Height at most): Width samples of R, G, B (Colour) or
    // grey, valid until the next call. Raises as ReadBinaryPnm when the file
    // is cut short.
    const uint8_t* NextRow();
    // Row y (0 at the top) wherever it is, read with the rows above it that
    // fit a block: for a writer that goes from the bottom up. Not to be mixed
    // with NextRow. Raises as NextRow.
    const uint8_t* RowAt(int32_t y);
    // The pixel bytes that reading the header brought in with it (a few KB),
    // for a first look at the picture that reads nothing more; empty once a
    // row was read.
    std::span<const uint8_t> Head() const;

    int32_t Width = 0;
    int32_t Height = 0;
    bool Colour = false;

private:
    struct TState;
    std::unique_ptr<TState> state_;
    std::string fileName_;
    int32_t row_ = 0;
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

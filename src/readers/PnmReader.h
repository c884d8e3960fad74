#pragma once
// Our own reader for binary PGM (P5) and PPM (P6) files, the form screen
// captures and scanners write: the command line reads them without loading
// Qt. Samples of 8 or 16 bits (maximum value 1 to 65535) are scaled to 8 bits
// as Qt's and ImageMagick's readers scale them (v × 255 / maximum, rounded
// down). The picture arrives as the other readers hand
// it on, a device-dependent bitmap (grey as equal red, green and blue).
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

    // Reads the header, through a buffer; false when the file cannot be
    // opened or does not start as binary PGM/PPM (LooksLikeBinaryPnm). Raises as ReadBinaryPnm for
    // a malformed header, a file shorter than its header promises (before anything is allocated for
    // its pixels) and a picture too large.
    bool Open(const std::string& fileName);
    // Whether the file is (still) long enough for every row the header
    // promises.
    bool Complete() const;
    // The next row (Height at most): Width samples of R, G, B (Colour) or
    // grey in 8 bits, valid until the next call. Raises as ReadBinaryPnm when
    // the file is cut short or a sample of the row lies above MaxValue.
    const uint8_t* NextRow();
    // Row y (0 at the top) wherever it is, read with the rows above it that
    // fit a block: for a writer that goes from the bottom up. Not to be mixed
    // with NextRow. Raises as NextRow.
    const uint8_t* RowAt(int32_t y);
    // Starts NextRow again at the top row: from the block in hand when it
    // holds that row (a first look at the picture reads nothing twice), else
    // by reading from the file's first row again. Also after RowAt.
    void Restart();
    // The pixel bytes that reading the header brought in with it (up to
    // 64 KB), for a first look at the picture that reads nothing more; empty
    // once a row was read, and where MaxValue is not 255 (the bytes are not
    // 8-bit samples then).
    std::span<const uint8_t> Head() const;

    int32_t Width = 0;
    int32_t Height = 0;
    bool Colour = false;
    int32_t MaxValue = 255; // the header's; samples are scaled from it

private:
    struct TState;
    std::unique_ptr<TState> state_;
    std::string fileName_;
    int32_t row_ = 0;
};

// ReadBinaryPnm's reading with the rows handed to rows; false (rows not
// started) when the file is not one this reader takes. Raises as ReadBinaryPnm.
bool ReadBinaryPnmRows(const std::string& fileName, IPnmRows& rows);

// nullptr when the file is not binary PGM/PPM (or cannot be opened: the
// general readers say why). Raises plat::Exception with ReadImageFile's texts:
// "the file is damaged or truncated" for a malformed header (a size of 0, a
// maximum value outside 1 to 65535), a file shorter than its header promises
// (refused before its pixels are allocated) or a sample above the maximum
// value; the pipe/device text for a file that is not a regular one; the
// too-large text for a picture over the memory limit.
std::unique_ptr<plat::TBitmap> ReadBinaryPnm(const std::string& fileName);

} // namespace kv

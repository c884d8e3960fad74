#pragma once
// Row access to the bitmaps of a colour reduction: TDIBReader reads a source
// bitmap in a given pixel format, TDIBWriter builds a new device-independent
// bitmap row by row and hands it over as a Windows bitmap stream.
#include "platform/core/Bitmap.h"
#include "platform/core/Dib.h"

#include <cstdint>
#include <vector>

namespace kv {

class TDIB {
public:
    TDIB(plat::TBitmap& bitmap, plat::TPixelFormat pixelFormat)
        : bitmap_(bitmap), pixelFormat_(pixelFormat) {}
    virtual ~TDIB() = default;
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;
    // Row r, row 0 at the top.
    virtual uint8_t* ScanLine(int32_t row) = 0;

protected:
    plat::TBitmap& bitmap_;
    plat::TPixelFormat pixelFormat_;
};

// Switches the bitmap to pixelFormat (converting its pixels) and reads its rows.
class TDIBReader final : public TDIB {
public:
    TDIBReader(plat::TBitmap& bitmap, plat::TPixelFormat pixelFormat);
    uint8_t* ScanLine(int32_t row) override { return bitmap_.ScanLine(row); }
};

// Builds an 8- or 24-bit bitmap. The colour table of an 8-bit result always has
// 256 entries: the palette's (not owned; may be null) in order, then black.
// Raises GIFException "Unsupported PixelFormat" for another format and "Invalid
// image dimensions" unless width and height are above 0.
class TDIBWriter final : public TDIB {
public:
    TDIBWriter(plat::TBitmap& bitmap, plat::TPixelFormat pixelFormat, int32_t width, int32_t height,
               plat::HPALETTE palette);
    // Row r of the new image (stored bottom-up). The first call allocates the
    // pixels (plat::EOutOfMemory "Failed to allocate memory for GIF DIB").
    // Outside 0..height-1: plat::EInvalidGraphicOperation "Scan line index out
    // of range".
    uint8_t* ScanLine(int32_t row) override;
    // Loads the image into the target bitmap through a Windows bitmap stream
    // and frees the buffers; nothing happens if no row was ever asked for.
    void Finish();

private:
    void BuildHeader();
    int32_t width_;
    int32_t height_;
    int32_t stride_ = 0;
    plat::HPALETTE palette_;
    std::vector<uint8_t> header_; // BITMAPINFOHEADER and colour table
    std::vector<uint8_t> pixels_;
    bool finished_ = false;
};

} // namespace kv

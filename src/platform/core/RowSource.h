#pragma once
// A picture as rows: the one shape in which every producer (a PGM/PPM file,
// the screen's lent rows, a bitmap, the library's picture, a scanned page)
// hands pixels to every writer. A writer asks for the rows it needs; a faster
// producer is a better source, never a second road into a writer.
#include "platform/core/Palette.h"
#include "platform/core/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

// How the pixels of one row lie in memory.
enum class TRowOrder : uint8_t {
    Indexed, // 1, 4 or 8 bits: indices into Palette, most significant bits first
    Grey,    // 1 bit (0 black, 1 white) or 8 bits
    Bgr,     // 24 bits B, G, R; or 32 bits B, G, R, x
    Rgb,     // 24 bits R, G, B
    Bgr555,  // 16 bits, little-endian x-5-5-5 (blue in the low bits)
    Bgr565,  // 16 bits, little-endian 5-6-5 (blue in the low bits)
};

struct TRowLayout {
    TRowOrder Order = TRowOrder::Bgr;
    int Bits = 24;                      // bits per pixel
    std::vector<TPaletteEntry> Palette; // only for Indexed

    // Where the rows are a bitmap's (the picture the save dialog writes):
    // its pixel format, for the writers that keep a bitmap at its depth (the
    // library's 8- and 32-bit pictures, TIFF's and GIF's palettes), whether
    // it is a monochrome bitmap, and whether Palette is its own or the
    // default of its depth. pfCustom for every other producer.
    TPixelFormat Format = pfCustom;
    bool Monochrome = false;
    bool OwnPalette = true;

    // Bytes of a row of width pixels, without padding.
    size_t RowBytes(int32_t width) const {
        return (static_cast<size_t>(width) * static_cast<size_t>(Bits) + 7) / 8;
    }
};

class IRowSource {
public:
    virtual ~IRowSource() = default;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual const TRowLayout& Layout() const = 0;
    // Resolution in pixels per inch where the producer knows it (a scanned
    // page), else 0.
    virtual double PixelsPerInch() const { return 0; }
    // Row y (0 is the top), Layout().RowBytes(Width()) bytes. The producer
    // either fills scratch (at least that many bytes, owned by the caller) and
    // returns it, or returns its own row in place; either stays valid until
    // the next call. Rows may be asked in any order and more than once (a
    // writer that needs two passes reads them again; a file producer seeks).
    // Raises the producer's exception when a row cannot be read (a damaged
    // file): a writer then stops without finishing its output.
    virtual const uint8_t* Row(int32_t y, uint8_t* scratch) = 0;
};

} // namespace plat

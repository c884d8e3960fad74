#pragma once
// The one place where rows change layout: a writer names the layout it
// takes, and the reader hands it every row of a source in that layout, the
// producer's own row where it already lies so.
#include "platform/core/RowSource.h"

#include <cstdint>
#include <vector>

namespace plat {

// The layouts a writer may ask for.
enum class TWantedRows : uint8_t {
    Bgr24,  // B, G, R
    Bgrx32, // B, G, R, x (x is 0 where the source has no fourth byte)
    Rgb24,  // R, G, B
};

class TRowReader {
public:
    // Raises plat::Exception "Unsupported row layout" for a layout no
    // producer makes (a bit depth its order does not have).
    TRowReader(IRowSource& source, TWantedRows wanted);
    TRowReader(const TRowReader&) = delete;
    TRowReader& operator=(const TRowReader&) = delete;

    // Row y of the source in the wanted layout, valid until the next call.
    // Raises what the source raises.
    const uint8_t* Row(int32_t y);
    // The same, converted into `into` (Width() × PixelBytes() bytes) where
    // the source's row is not in the wanted layout already; a row that is
    // comes as the source gives it.
    const uint8_t* RowInto(int32_t y, uint8_t* into);
    int32_t Width() const { return width_; }
    // Bytes of one pixel in the wanted layout: 3 or 4.
    int PixelBytes() const { return wanted_ == TWantedRows::Bgrx32 ? 4 : 3; }

private:
    IRowSource& source_;
    TWantedRows wanted_;
    int32_t width_;
    bool asIs_;                  // the source's rows are the wanted ones
    std::vector<uint8_t> given_; // the source's scratch
    std::vector<uint8_t> bgrx_;  // a decoded row, on the way to another layout
    std::vector<uint8_t> out_;
};

// Whether every pixel of the source is grey (B = G = R), reading no further
// than the first that is not. A grey or indexed layout whose colours are all
// grey is answered without reading a row.
bool RowsAreGrey(IRowSource& source);

} // namespace plat

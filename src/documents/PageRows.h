#pragma once
// A page's rows in the one of three shapes the document formats store: line
// art as bits with 1 for black, grey as a byte a pixel, colour as red, green,
// blue. Which shape a page takes follows from its source's layout alone.
#include "platform/core/RowSource.h"

#include <cstdint>
#include <vector>

namespace kv {

enum class TPageKind : uint8_t {
    LineArt, // 1 bit a pixel, 1 black
    Grey,    // 8 bits
    Colour,  // 24 bits, R, G, B
};

class TPageRows {
public:
    // Raises plat::EInvalidGraphic "Unsupported pixel format" for a layout the
    // source's contract does not describe, "Invalid bitmap size" for a page
    // without pixels or with rows beyond 32-bit sizes.
    explicit TPageRows(plat::IRowSource& source);

    TPageKind Kind() const { return kind_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Bytes of one row in Kind()'s shape.
    size_t RowBytes() const { return rowBytes_; }
    // Row y in Kind()'s shape; valid until the next call.
    const uint8_t* Row(int32_t y);

private:
    plat::IRowSource& source_;
    plat::TRowLayout layout_;
    TPageKind kind_ = TPageKind::Colour;
    int32_t width_ = 0;
    int32_t height_ = 0;
    size_t rowBytes_ = 0;
    // Line art from a black-and-white palette: what a 0 and a 1 bit become.
    uint8_t zeroBits_ = 0;
    uint8_t oneBits_ = 0;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> row_;
};

} // namespace kv

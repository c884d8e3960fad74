#pragma once
// The library's picture as a row source: its rows in place (8-bit indices
// with its palette, 24-bit B, G, R, 32-bit B, G, R, x); 16-bit grey as its
// high bytes, the grey level the library's conversions read.
#include "imagelib/LinearBitmap.h"
#include "platform/core/RowSource.h"

namespace kv {

class TLinearBitmapRows : public plat::IRowSource {
public:
    // The picture must outlive the source and stay unchanged while it is
    // read. Raises ELinearBitmap "Unsupported pixel format" for an empty one.
    explicit TLinearBitmapRows(const TLinearBitmap& picture);
    int32_t Width() const override { return picture_.Width; }
    int32_t Height() const override { return picture_.Height; }
    const plat::TRowLayout& Layout() const override { return layout_; }
    const uint8_t* Row(int32_t y, uint8_t* scratch) override;

private:
    const TLinearBitmap& picture_;
    plat::TRowLayout layout_;
};

// The library's picture of rows: 8-bit indices as they are, every other
// layout in 24 bits, as the library's copy of a bitmap makes it.
void AssignRows(TLinearBitmap& picture, plat::IRowSource& rows);

} // namespace kv

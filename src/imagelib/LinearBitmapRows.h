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

// Whether the library keeps the picture of rows at its depth: 8-bit indices
// (but a screen's, which it widens) and a 32-bit bitmap's rows.
bool KeptAtItsDepth(const plat::TRowLayout& layout);

// The library's picture of rows, as its copy of a bitmap makes it: what it
// keeps at its depth as it is (a bitmap's 8-bit indices without a palette of
// their own with the grey one), every other layout in 24 bits.
void AssignRows(TLinearBitmap& picture, plat::IRowSource& rows);

} // namespace kv

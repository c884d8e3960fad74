#pragma once
// A bitmap as a row source: its own rows in place wherever a layout describes
// them, and the screen format's decoding for the device bitmaps no layout
// does (monochrome, colormap indices, a 16-bit screen).
#include "platform/core/Bitmap.h"
#include "platform/core/RowSource.h"

namespace plat {

class TBitmapRows : public IRowSource {
public:
    // The bitmap must outlive the source and stay unchanged while it is read.
    explicit TBitmapRows(const TBitmap& bitmap);
    int32_t Width() const override { return bitmap_.Width(); }
    int32_t Height() const override { return bitmap_.Height(); }
    const TRowLayout& Layout() const override { return layout_; }
    const uint8_t* Row(int32_t y, uint8_t* scratch) override;

private:
    const TBitmap& bitmap_;
    TRowLayout layout_;
    bool decoded_ = false; // rows go through ReadBGRX into scratch
};

} // namespace plat

#pragma once
// A scanned page as rows for the writers: the packed device-independent
// bitmap a transfer delivers, read in place (no second copy of the page).
// The manager's pages are 1-bit black and white, 8-bit grey and 24-bit
// colour; other sources may send any 1, 4, 8, 16, 24 or 32-bit BI_RGB
// picture, which is described as it stands.
//
//   1 bit, table black then white -> Grey 1 (0 black, 1 white)
//   8 bits, table a grey ramp     -> Grey 8
//   1, 4, 8 bits otherwise        -> Indexed with the table
//   16 bits -> Bgr555, 24 -> Bgr 24, 32 -> Bgr 32
#include "platform/core/MemoryBlocks.h"
#include "platform/core/RowSource.h"

namespace twain {

class TDibRowSource : public plat::IRowSource {
public:
    // Takes the block (it is released with the object). Raises
    // plat::EInvalidGraphic "Bitmap image is not valid" when the header, the
    // table or the rows do not fit in the block or describe anything else.
    explicit TDibRowSource(plat::HGLOBAL dib);
    ~TDibRowSource() override;
    TDibRowSource(const TDibRowSource&) = delete;
    TDibRowSource& operator=(const TDibRowSource&) = delete;

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    const plat::TRowLayout& Layout() const override { return layout_; }
    // From the header's pixels per metre (0 when it gives none).
    double PixelsPerInch() const override { return pixelsPerInch_; }
    const uint8_t* Row(int32_t y, uint8_t* scratch) override;

private:
    plat::HGLOBAL dib_;
    const uint8_t* pixels_ = nullptr;
    int32_t width_ = 0, height_ = 0;
    size_t stride_ = 0;
    bool bottomUp_ = true;
    double pixelsPerInch_ = 0;
    plat::TRowLayout layout_;
};

} // namespace twain

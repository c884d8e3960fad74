/*
 * Decides where a TBgrRows reads its rows. A 24-bit bitmap or a 32-bit B, G, R, x bitmap is read
 * in place, so the caller's bitmap must outlive the object. Any other format is read from a
 * private 24-bit copy held in converted_. BgrToRgb then reorders either width to packed RGB.
 */
#include "writers/BgrRows.h"

#include "platform/core/ChannelOrder.h"

namespace kv {

namespace {

// True when the stored pixels are already 32-bit B, G, R, x.
bool HoldsBgrx(const plat::TBitmap& bitmap) {
    if (bitmap.PixelFormat() == plat::pf32bit) return true;
    return bitmap.PixelFormat() == plat::pfDevice && !bitmap.Monochrome() &&
           bitmap.BitsPerPixel() == 32;
}

} // namespace

TBgrRows::TBgrRows(const plat::TBitmap& bitmap) {
    if (bitmap.PixelFormat() == plat::pf24bit) {
        source_ = &bitmap;
        pixelBytes_ = 3;
    } else if (HoldsBgrx(bitmap)) {
        source_ = &bitmap;
        pixelBytes_ = 4;
    } else {
        // Converting a copy leaves the caller's bitmap in its own format.
        converted_ = std::make_unique<plat::TBitmap>();
        converted_->Assign(bitmap);
        converted_->SetPixelFormat(plat::pf24bit);
        source_ = converted_.get();
        pixelBytes_ = 3;
    }
}

TBgrRows::~TBgrRows() = default;

void BgrToRgb(const uint8_t* in, int pixelBytes, int32_t count, uint8_t* out) {
    if (pixelBytes == 4)
        plat::Bgrx32ToRgb24(in, count, out);
    else
        plat::SwapRedBlue24(in, count, out);
}

} // namespace kv

#include "platform/core/BitmapRows.h"

namespace plat {

TBitmapRows::TBitmapRows(const TBitmap& bitmap) : bitmap_(bitmap) {
    switch (bitmap.PixelFormat()) {
    case pf1bit:
    case pf4bit:
    case pf8bit:
        layout_.Order = TRowOrder::Indexed;
        layout_.Bits = bitmap.BitsPerPixel();
        layout_.Palette = bitmap.ColorTable();
        return;
    case pf15bit:
        layout_.Order = TRowOrder::Bgr555;
        layout_.Bits = 16;
        return;
    case pf16bit:
        layout_.Order = TRowOrder::Bgr565;
        layout_.Bits = 16;
        return;
    case pf24bit:
        layout_.Bits = 24;
        return;
    default:
        break;
    }
    // pf32bit, and the screen format: 32-bit rows as they are; any other
    // device depth decoded as the screen decodes it.
    layout_.Bits = 32;
    const bool screen32 =
        bitmap.PixelFormat() == pfDevice && !bitmap.Monochrome() && bitmap.BitsPerPixel() == 32;
    decoded_ = bitmap.PixelFormat() != pf32bit && !screen32;
}

const uint8_t* TBitmapRows::Row(int32_t y, uint8_t* scratch) {
    if (!decoded_) return bitmap_.ScanLine(y);
    bitmap_.ReadBGRX(0, y, bitmap_.Width(), 1, scratch);
    return scratch;
}

} // namespace plat

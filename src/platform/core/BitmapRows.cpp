#include "platform/core/BitmapRows.h"

namespace plat {

TBitmapRows::TBitmapRows(const TBitmap& bitmap) : bitmap_(bitmap) {
    layout_.Format = bitmap.PixelFormat();
    layout_.Monochrome = bitmap.Monochrome();
    // A monochrome bitmap and one of an 8-bit screen hold indices into the
    // colours their table gives, as a device-independent one does.
    const int bits = bitmap.BitsPerPixel();
    const bool deviceIndices = bitmap.PixelFormat() == pfDevice && (bits == 1 || bits == 8);
    switch (deviceIndices ? pf8bit : bitmap.PixelFormat()) {
    case pf1bit:
    case pf4bit:
    case pf8bit:
        layout_.Order = TRowOrder::Indexed;
        layout_.Bits = bits;
        layout_.Palette = bitmap.ColorTable();
        layout_.OwnPalette = bitmap.PixelFormat() != pfDevice && bitmap.Palette() != nullptr &&
                             !bitmap.Palette()->entries.empty();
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

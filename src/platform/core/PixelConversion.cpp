// Changing a bitmap's pixel format converts its pixels.
//
// Every conversion decodes a row to 32-bit B, G, R, x and encodes it in the
// target layout: exact where the target can hold the colour, 5 or 6 bits by
// truncation, and the nearest entry of a colour table for indexed targets (the
// bitmap's own palette, else the default table of that depth, which the bitmap
// then keeps as its palette). Between indexed device-independent formats with a
// palette, indices are copied when the target has room for them, so that a
// palette bitmap keeps its indices (duplicate colours included).
#include "platform/core/Bitmap.h"

#include "platform/core/Exceptions.h"
#include "platform/core/PixelCodec.h"
#include "platform/core/Screen.h"

#include <algorithm>
#include <optional>

namespace plat {

void TBitmap::SetPixelFormat(TPixelFormat pf) {
    if (pf == pfCustom || pf > pfCustom) throw EInvalidGraphic("Invalid pixel format");
    Convert(pf, false);
}

void TBitmap::SetMonochrome(bool value) {
    if (value == Monochrome()) return;
    Convert(pfDevice, value);
}

void TBitmap::SetHandleType(TBitmapHandleType type) {
    if (type == handleType_) return;
    if (type == bmDDB) {
        Convert(pfDevice, bits_ == 1 && !Empty());
        return;
    }
    // A device bitmap becomes the device-independent format of its own depth;
    // an 8-bit one keeps the colours of the screen's colormap as its palette.
    const int bits = BitsPerPixel();
    if (bits == 8 && palette_ == nullptr) palette_ = MakePalette(ColorTable());
    Convert(bits == 1 ? pf1bit : bits == 8 ? pf8bit : bits == 16 ? pf16bit : pf32bit, false);
}

void TBitmap::Convert(TPixelFormat pf, bool monochrome) {
    const bool device = pf == pfDevice;
    const int bits = device ? (monochrome ? 1 : detail::ScreenDeviceBits()) : BitsOfPixelFormat(pf);
    if (pf == pixelFormat_ && monochrome == monochrome_ && bits == bits_ && !Empty()) return;

    // The source as it is now (its colour table may be the palette that the
    // target trims below).
    const std::vector<TPaletteEntry> sourceTable =
        bits_ <= 8 ? ColorTable() : std::vector<TPaletteEntry>{};
    detail::TPixelLayout source = Layout();
    source.table = &sourceTable;
    const bool sourceIndexedDib = pixelFormat_ >= pf1bit && pixelFormat_ <= pf8bit;
    const bool hadPalette = palette_ != nullptr;

    detail::TPixelLayout target;
    target.bits = bits;
    target.rgb565 = pf != pf15bit;
    std::vector<TPaletteEntry> targetTable;
    if (bits <= 8) {
        if (device) {
            targetTable = bits == 1 ? detail::DefaultColorTable(1) : ScreenColormap();
        } else {
            targetTable = hadPalette ? palette_->entries : detail::DefaultColorTable(bits);
            if (targetTable.size() > (size_t(1) << bits)) targetTable.resize(size_t(1) << bits);
        }
    }
    target.table = &targetTable;

    const int32_t stride = DibStride(width_, bits);
    TPixelStore store{detail::AllocatePixels(stride, height_), width_, height_, bits, stride};

    const bool copyIndices =
        sourceIndexedDib && !device && bits <= 8 && bits >= bits_ && hadPalette;
    std::optional<detail::TNearestColor> matcher;
    if (bits <= 8 && !copyIndices) matcher.emplace(targetTable, 1 << bits);
    std::vector<uint8_t> row(size_t(width_) * 4);
    for (int32_t y = 0; y < height_ && width_ > 0; ++y) {
        const uint8_t* from = ScanLine(y);
        uint8_t* to = store.rows.data() + size_t(height_ - 1 - y) * stride;
        if (copyIndices) {
            for (int32_t x = 0; x < width_; ++x)
                detail::SetIndex(to, bits, x, detail::GetIndex(from, bits_, x));
            continue;
        }
        detail::DecodeRow(source, from, 0, width_, row.data());
        detail::EncodeRow(target, matcher ? &*matcher : nullptr, row.data(), 0, width_, to);
    }

    if (!device && bits <= 8 && (!hadPalette || palette_->entries.size() > targetTable.size()))
        palette_ = MakePalette(targetTable);
    Install(std::move(store), pf, device ? bmDDB : bmDIB, device && monochrome);
}

} // namespace plat

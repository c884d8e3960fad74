/*
 * Presents a TLinearBitmap as a plat::IRowSource, and builds a TLinearBitmap from any row source.
 * TLinearBitmapRows fixes the row layout once. Its Row returns rows in place or, for pf16bit,
 * narrowed into the caller's scratch buffer. AssignRows copies rows at their own depth when
 * KeptAtItsDepth allows, and otherwise reads them through a plat::TRowReader as 24-bit B, G, R.
 */
#include "imagelib/LinearBitmapRows.h"

#include "platform/core/RowConversion.h"

#include <cstring>

namespace kv {

// The picture's B, G, R palette triplets become R, G, B palette entries with a zero fourth field.
TLinearBitmapRows::TLinearBitmapRows(const TLinearBitmap& picture) : picture_(picture) {
    if (!picture.Present) throw ELinearBitmap("Unsupported pixel format");
    switch (picture.PixelFormat) {
    case plat::pf8bit:
        layout_.Order = plat::TRowOrder::Indexed;
        layout_.Bits = 8;
        layout_.Palette.resize(256);
        for (size_t i = 0; i < 256; ++i) {
            const uint8_t* bgr = picture.Palette + 3 * i;
            layout_.Palette[i] = plat::TPaletteEntry{bgr[2], bgr[1], bgr[0], 0};
        }
        return;
    case plat::pf16bit:
        layout_.Order = plat::TRowOrder::Grey;
        layout_.Bits = 8;
        return;
    case plat::pf24bit:
        layout_.Bits = 24;
        return;
    case plat::pf32bit:
        layout_.Bits = 32;
        return;
    default:
        throw ELinearBitmap("Unsupported pixel format");
    }
}

// Scratch must hold at least Width bytes and is written only for pf16bit. For example, a sample
// stored as 0x34, 0x12 yields 0x12.
const uint8_t* TLinearBitmapRows::Row(int32_t y, uint8_t* scratch) {
    const uint8_t* row = picture_.RowPointer(y);
    if (picture_.PixelFormat != plat::pf16bit) return row;
    for (int32_t x = 0; x < picture_.Width; ++x)
        scratch[x] = row[2 * x + 1]; // little-endian: the high byte second
    return scratch;
}

bool KeptAtItsDepth(const plat::TRowLayout& layout) {
    if (layout.Order == plat::TRowOrder::Indexed && layout.Bits == 8)
        return layout.Format != plat::pfDevice;
    return layout.Format == plat::pf32bit && layout.Order == plat::TRowOrder::Bgr &&
           layout.Bits == 32;
}

void AssignRows(TLinearBitmap& picture, plat::IRowSource& rows) {
    const plat::TRowLayout& layout = rows.Layout();
    const int32_t width = rows.Width(), height = rows.Height();
    // Kept rows are copied with the layout's own row byte count, so 8-bit indices land in pf8bit
    // and 32-bit rows in pf32bit.
    if (KeptAtItsDepth(layout)) {
        const bool indices = layout.Bits == 8;
        picture.Allocate(width, height, indices ? plat::pf8bit : plat::pf32bit);
        // Indices without their own palette take the grey ramp. With an own palette shorter than
        // 256 entries, the memset leaves the remaining entries black.
        if (indices && !layout.OwnPalette) {
            std::memcpy(picture.Palette, GrayPalette, 768);
        } else if (indices) {
            std::memset(picture.Palette, 0, 768);
            for (size_t i = 0; i < layout.Palette.size() && i < 256; ++i) {
                picture.Palette[3 * i] = layout.Palette[i].peBlue;
                picture.Palette[3 * i + 1] = layout.Palette[i].peGreen;
                picture.Palette[3 * i + 2] = layout.Palette[i].peRed;
            }
        }
        const size_t rowBytes = layout.RowBytes(width);
        std::vector<uint8_t> scratch(rowBytes);
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(picture.RowPointer(y), rows.Row(y, scratch.data()), rowBytes);
        return;
    }
    // The reader converts every other layout. Each row copies only width × 3 bytes, whatever
    // BytesPerLine is.
    picture.Allocate(width, height, plat::pf24bit);
    plat::TRowReader reader(rows, plat::TWantedRows::Bgr24);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(picture.RowPointer(y), reader.Row(y), size_t(width) * 3);
}

} // namespace kv

/*
 * Hands a writer the rows of any row source as B, G, R, as B, G, R, x or as R, G, B. The
 * TRowReader constructor rejects unknown layouts, decides whether rows can pass through untouched,
 * and sizes its buffers for the path RowInto will take. RowInto moves bytes directly for 8-bit
 * grey and for 24- or 32-bit B, G, R or R, G, B. Any other layout is decoded to B, G, R, x by
 * ToBgrx, using the bitmap codec for indexed, 1-bit grey and 16-bit rows, then narrowed to three
 * bytes where needed. RowsAreGrey answers from the layout when it can and otherwise reads rows
 * through a B, G, R, x reader.
 */
#include "platform/core/RowConversion.h"

#include "platform/core/ChannelOrder.h"
#include "platform/core/Exceptions.h"
#include "platform/core/PixelCodec.h"

#include <algorithm>

namespace plat {

namespace {

bool KnownLayout(const TRowLayout& layout) {
    switch (layout.Order) {
    case TRowOrder::Indexed:
        return layout.Bits == 1 || layout.Bits == 4 || layout.Bits == 8;
    case TRowOrder::Grey:
        return layout.Bits == 1 || layout.Bits == 8;
    case TRowOrder::Bgr:
        return layout.Bits == 24 || layout.Bits == 32;
    case TRowOrder::Rgb:
        return layout.Bits == 24;
    case TRowOrder::Bgr555:
    case TRowOrder::Bgr565:
        return layout.Bits == 16;
    }
    // An order outside the enumeration is unknown too.
    return false;
}

bool IsWanted(const TRowLayout& layout, TWantedRows wanted) {
    switch (wanted) {
    case TWantedRows::Bgr24:
        return layout.Order == TRowOrder::Bgr && layout.Bits == 24;
    case TWantedRows::Bgrx32:
        return layout.Order == TRowOrder::Bgr && layout.Bits == 32;
    case TWantedRows::Rgb24:
        // Known R, G, B rows are always 24 bits, so the depth needs no check.
        return layout.Order == TRowOrder::Rgb;
    }
    return false;
}

// Any known layout as B, G, R, x: the platform's own decoding for the layouts
// a bitmap stores, so that a row reads as the bitmap's conversion reads it.
void ToBgrx(const TRowLayout& layout, const uint8_t* row, int32_t width, uint8_t* bgrx) {
    // 1-bit grey decodes through this table: 0 is black, 1 white.
    static const std::vector<TPaletteEntry> blackWhite = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    switch (layout.Order) {
    case TRowOrder::Grey:
        if (layout.Bits == 1) break; // through the black and white table below
        for (int32_t x = 0; x < width; ++x, bgrx += 4)
            bgrx[0] = bgrx[1] = bgrx[2] = row[x], bgrx[3] = 0;
        return;
    case TRowOrder::Rgb:
        for (int32_t x = 0; x < width; ++x, row += 3, bgrx += 4)
            bgrx[0] = row[2], bgrx[1] = row[1], bgrx[2] = row[0], bgrx[3] = 0;
        return;
    default:
        break;
    }
    detail::TPixelLayout codec;
    codec.bits = layout.Bits;
    codec.rgb565 = layout.Order == TRowOrder::Bgr565;
    // For B, G, R and 16-bit rows the table is set but DecodeRow does not read it.
    codec.table = layout.Order == TRowOrder::Grey ? &blackWhite : &layout.Palette;
    detail::DecodeRow(codec, row, 0, width, bgrx);
}

} // namespace

TRowReader::TRowReader(IRowSource& source, TWantedRows wanted)
    : source_(source), wanted_(wanted), width_(source.Width()) {
    const TRowLayout& layout = source.Layout();
    if (!KnownLayout(layout)) throw Exception("Unsupported row layout");
    asIs_ = IsWanted(layout, wanted);
    // A negative width counts as zero pixels.
    const size_t w = size_t(std::max(width_, 0));
    // At least one byte, so the source always gets a usable scratch pointer, even for an empty
    // row.
    given_.resize(std::max<size_t>(layout.RowBytes(width_), 1));
    if (asIs_) return;
    out_.resize(std::max<size_t>(w * size_t(PixelBytes()), 1));
    const bool direct = (layout.Order == TRowOrder::Bgr && layout.Bits >= 24) ||
                        layout.Order == TRowOrder::Rgb ||
                        (layout.Order == TRowOrder::Grey && layout.Bits == 8);
    // The intermediate row is needed only when a decoded row must then be narrowed to three bytes.
    if (!direct && wanted != TWantedRows::Bgrx32) bgrx_.resize(std::max<size_t>(w * 4, 1));
}

const uint8_t* TRowReader::Row(int32_t y) {
    return RowInto(y, out_.data());
}

const uint8_t* TRowReader::RowInto(int32_t y, uint8_t* into) {
    const uint8_t* row = source_.Row(y, given_.data());
    // This is the source's row itself, its scratch or its own storage, and stays valid only until
    // the next call.
    if (asIs_) return row;
    const TRowLayout& layout = source_.Layout();
    uint8_t* out = into;
    const int32_t w = width_;
    // The moves of one byte order to another, without a decoded row between.
    if (layout.Order == TRowOrder::Grey && layout.Bits == 8) {
        const int step = PixelBytes();
        for (int32_t x = 0; x < w; ++x, out += step) {
            out[0] = out[1] = out[2] = row[x];
            if (step == 4) out[3] = 0;
        }
        return into;
    }
    // 32-bit rows wanted as B, G, R, x passed through above, so only the two 3-byte targets are
    // left.
    if (layout.Order == TRowOrder::Bgr && layout.Bits == 32) {
        if (wanted_ == TWantedRows::Bgr24)
            Bgrx32ToBgr24(row, w, out);
        else
            Bgrx32ToRgb24(row, w, out);
        return out;
    }
    if (layout.Order == TRowOrder::Bgr && layout.Bits == 24 && wanted_ == TWantedRows::Rgb24) {
        SwapRedBlue24(row, w, out);
        return out;
    }
    // 24-bit B, G, R wanted as B, G, R, x, and R, G, B wanted as B, G, R, x, fall through to
    // ToBgrx.
    if (layout.Order == TRowOrder::Rgb && wanted_ == TWantedRows::Bgr24) {
        SwapRedBlue24(row, w, out);
        return out;
    }
    if (wanted_ == TWantedRows::Bgrx32) {
        ToBgrx(layout, row, w, out);
        return out;
    }
    // Decoded into the intermediate row first, then narrowed into the caller's buffer.
    ToBgrx(layout, row, w, bgrx_.data());
    if (wanted_ == TWantedRows::Bgr24)
        Bgrx32ToBgr24(bgrx_.data(), w, out);
    else
        Bgrx32ToRgb24(bgrx_.data(), w, out);
    return into;
}

bool RowsAreGrey(IRowSource& source) {
    const TRowLayout& layout = source.Layout();
    if (layout.Order == TRowOrder::Grey) return true;
    // An indexed layout with an empty palette also counts as grey here.
    if (layout.Order == TRowOrder::Indexed &&
        std::all_of(layout.Palette.begin(), layout.Palette.end(), [](const TPaletteEntry& e) {
            return e.peRed == e.peGreen && e.peGreen == e.peBlue;
        }))
        return true;
    // Every other layout is decoded row by row; the first non-grey pixel ends the scan.
    TRowReader reader(source, TWantedRows::Bgrx32);
    for (int32_t y = 0; y < source.Height(); ++y) {
        const uint8_t* p = reader.Row(y);
        for (int32_t x = 0; x < reader.Width(); ++x, p += 4)
            if (p[0] != p[1] || p[1] != p[2]) return false;
    }
    return true;
}

} // namespace plat

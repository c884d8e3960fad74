/*
 * Turns a row source's pixels into the one shape its layout maps to: the constructor checks the
 * layout, picks the kind, sets the two masks that recode 1-bit palette bits and sizes both
 * buffers, and Row then reads each source row into scratch_ and returns it as it came or recoded
 * into row_.
 */
#include "documents/PageRows.h"

#include "platform/core/CheckedSize.h"
#include "platform/core/Exceptions.h"

namespace kv {
namespace {

using plat::TRowOrder;

[[noreturn]] void Unsupported() {
    throw plat::EInvalidGraphic("Unsupported pixel format");
}

bool IsBlack(const plat::TPaletteEntry& e) {
    return e.peRed == 0 && e.peGreen == 0 && e.peBlue == 0;
}
bool IsWhite(const plat::TPaletteEntry& e) {
    return e.peRed == 255 && e.peGreen == 255 && e.peBlue == 255;
}

// Indices past the palette's end stand for black, as everywhere in the platform.
plat::TPaletteEntry Entry(const std::vector<plat::TPaletteEntry>& palette, size_t index) {
    return index < palette.size() ? palette[index] : plat::TPaletteEntry{};
}

// Only the first two entries matter, since only 1-bit indices become line art; an absent entry
// counts as black, so an empty palette passes.
bool BlackAndWhite(const plat::TRowLayout& layout) {
    for (size_t i = 0; i < 2; ++i) {
        const plat::TPaletteEntry e = Entry(layout.Palette, i);
        if (!IsBlack(e) && !IsWhite(e)) return false;
    }
    return true;
}

// 5- and 6-bit channels widened by repeating their top bits, as the
// platform's own conversions do, so full intensity stays 255.
uint8_t Widen5(uint32_t v) {
    // Example: 31 becomes 248 | 7 = 255, and 0 stays 0.
    return uint8_t((v << 3) | (v >> 2));
}
uint8_t Widen6(uint32_t v) {
    // Example: 63 becomes 252 | 3 = 255.
    return uint8_t((v << 2) | (v >> 4));
}

void ToRgb(const plat::TRowLayout& layout, const uint8_t* in, int32_t width, uint8_t* out) {
    const size_t n = size_t(width);
    switch (layout.Order) {
    case TRowOrder::Rgb:
        for (size_t x = 0; x < 3 * n; ++x)
            out[x] = in[x];
        return;
    case TRowOrder::Bgr: {
        // A 32-bit pixel has a fourth byte, which is skipped.
        const size_t step = layout.Bits == 32 ? 4 : 3;
        for (size_t x = 0; x < n; ++x, in += step, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        return;
    }
    case TRowOrder::Bgr555:
    case TRowOrder::Bgr565: {
        const bool six = layout.Order == TRowOrder::Bgr565;
        for (size_t x = 0; x < n; ++x, in += 2, out += 3) {
            // Two little-endian bytes; red sits in bits 11-15 for 565 and 10-14 for 555, green in
            // 5-10 or 5-9, blue in 0-4.
            const uint32_t v = uint32_t(in[0]) | uint32_t(in[1]) << 8;
            out[0] = six ? Widen5(v >> 11 & 0x1F) : Widen5(v >> 10 & 0x1F);
            out[1] = six ? Widen6(v >> 5 & 0x3F) : Widen5(v >> 5 & 0x1F);
            out[2] = Widen5(v & 0x1F);
        }
        return;
    }
    case TRowOrder::Indexed:
    case TRowOrder::Grey: {
        const int bits = layout.Bits;
        const uint32_t mask = (1u << bits) - 1;
        for (size_t x = 0; x < n; ++x, out += 3) {
            const size_t bit = x * size_t(bits);
            // Pixels pack most significant first: with 4 bits, pixel 3 starts at bit 12, so it is
            // byte 1 shifted by 8 - 4 - 4 = 0, its low nibble.
            const uint32_t value = uint32_t(in[bit / 8]) >> (8 - bits - bit % 8) & mask;
            if (layout.Order == TRowOrder::Grey) {
                out[0] = out[1] = out[2] = bits == 1 ? uint8_t(value ? 255 : 0) : uint8_t(value);
            } else {
                const plat::TPaletteEntry e = Entry(layout.Palette, value);
                out[0] = e.peRed;
                out[1] = e.peGreen;
                out[2] = e.peBlue;
            }
        }
        return;
    }
    }
    // Reached only for an order the switch lists no case for.
    Unsupported();
}

} // namespace

TPageRows::TPageRows(plat::IRowSource& source)
    : source_(source), layout_(source.Layout()), width_(source.Width()), height_(source.Height()) {
    const int bits = layout_.Bits;
    switch (layout_.Order) {
    case TRowOrder::Indexed:
        if (bits != 1 && bits != 4 && bits != 8) Unsupported();
        // A 1-bit palette with any other colour stays Colour and goes through ToRgb.
        if (bits == 1 && BlackAndWhite(layout_)) {
            kind_ = TPageKind::LineArt;
            zeroBits_ = IsBlack(Entry(layout_.Palette, 0)) ? 0xFF : 0x00;
            oneBits_ = IsBlack(Entry(layout_.Palette, 1)) ? 0xFF : 0x00;
        }
        break;
    case TRowOrder::Grey:
        if (bits != 1 && bits != 8) Unsupported();
        kind_ = bits == 1 ? TPageKind::LineArt : TPageKind::Grey;
        // Grey 1 bit is 0 black, 1 white: the bits invert.
        zeroBits_ = 0xFF;
        oneBits_ = 0x00;
        break;
    case TRowOrder::Bgr:
        if (bits != 24 && bits != 32) Unsupported();
        break;
    case TRowOrder::Rgb:
        if (bits != 24) Unsupported();
        break;
    case TRowOrder::Bgr555:
    case TRowOrder::Bgr565:
        if (bits != 16) Unsupported();
        break;
    default:
        Unsupported();
    }
    const int shapeBits = kind_ == TPageKind::LineArt ? 1 : kind_ == TPageKind::Grey ? 8 : 24;
    // Both products must fit: the output row's bits and the source row's bits.
    const auto bitsPerRow = plat::CheckedMul(width_, shapeBits);
    const auto sourceBits = plat::CheckedMul(width_, bits);
    if (width_ <= 0 || height_ <= 0 || !bitsPerRow || !sourceBits)
        throw plat::EInvalidGraphic("Invalid bitmap size");
    // Rounded up to whole bytes: 1001 line art pixels take 126 bytes, 1000 take 125.
    rowBytes_ = (size_t(*bitsPerRow) + 7) / 8;
    scratch_.resize(layout_.RowBytes(width_));
    row_.resize(rowBytes_);
}

const uint8_t* TPageRows::Row(int32_t y) {
    const uint8_t* in = source_.Row(y, scratch_.data());
    switch (kind_) {
    case TPageKind::Grey:
        return in;
    case TPageKind::LineArt:
        for (size_t i = 0; i < rowBytes_; ++i)
            row_[i] = uint8_t((in[i] & oneBits_) | (~in[i] & zeroBits_));
        return row_.data();
    case TPageKind::Colour:
        // 24-bit RGB already has the output shape, so the source's row is returned without a copy.
        if (layout_.Order == TRowOrder::Rgb) return in;
        ToRgb(layout_, in, width_, row_.data());
        return row_.data();
    }
    return in;
}

} // namespace kv

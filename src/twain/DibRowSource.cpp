/*
 * Exposes a scanned packed bitmap block as rows without copying it. The constructor takes
 * ownership of the block, locks it and checks its header fields. It then works out the stride, the
 * start of the pixels and the row layout, and keeps the block locked until the destructor unlocks
 * and frees it. Row returns pointers straight into the block.
 */
#include "twain/DibRowSource.h"

#include "platform/core/Exceptions.h"

#include <cstring>
#include <vector>

namespace twain {

namespace {

constexpr double kInchesPerMeter = 39.3701;

[[noreturn]] void Invalid() {
    throw plat::EInvalidGraphic("Bitmap image is not valid");
}

uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t U16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

} // namespace

// When a check fails, the block is unlocked if it was locked and then freed before the exception
// propagates. The object owns the block, and its destructor will not run for a failed constructor.
TDibRowSource::TDibRowSource(plat::HGLOBAL dib) : dib_(dib) {
    const size_t size = dib ? plat::GlobalSize(dib) : 0;
    // The block is locked only when it can hold the 40-byte header, whose fields are read at fixed
    // offsets below.
    const auto* bytes = size >= 40 ? static_cast<const uint8_t*>(plat::GlobalLock(dib)) : nullptr;
    try {
        if (!bytes) Invalid();
        const uint32_t headerSize = U32(bytes);
        const auto width = int32_t(U32(bytes + 4));
        const auto height = int32_t(U32(bytes + 8));
        const uint16_t bits = U16(bytes + 14);
        const uint32_t compression = U32(bytes + 16);
        const auto ppm = int32_t(U32(bytes + 24));
        uint32_t used = U32(bytes + 32);
        if (headerSize < 40 || headerSize > size || compression != 0 || width <= 0 || height == 0 ||
            height == INT32_MIN)
            Invalid();
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            Invalid();
        const uint32_t maxColours = bits <= 8 ? 1u << bits : 0;
        if (bits <= 8 && used == 0) used = maxColours;
        if (used > maxColours && bits <= 8) Invalid();
        const uint32_t colours = bits <= 8 ? used : 0;
        width_ = width;
        height_ = height < 0 ? -height : height;
        bottomUp_ = height > 0;
        // Rows are padded to 4 bytes: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes.
        stride_ = ((uint64_t(width_) * bits + 31) / 32) * 4;
        const uint64_t tableEnd = uint64_t(headerSize) + uint64_t(colours) * 4;
        // 64-bit arithmetic: width and height are at most 2^31 each.
        if (stride_ > size || tableEnd > size || uint64_t(stride_) * uint64_t(height_) > size ||
            tableEnd + uint64_t(stride_) * uint64_t(height_) > size)
            Invalid();
        pixels_ = bytes + tableEnd;
        // For example, 11811 pixels per metre divided by 39.3701 gives about 300 pixels per inch.
        pixelsPerInch_ = ppm > 0 ? ppm / kInchesPerMeter : 0;

        std::vector<plat::TPaletteEntry> palette;
        for (uint32_t i = 0; i < colours; ++i) {
            const uint8_t* q = bytes + headerSize + i * 4; // blue, green, red, reserved
            palette.push_back(plat::TPaletteEntry{q[2], q[1], q[0], 0});
        }
        // A table matches when it has exactly count entries and entry i is the grey i * step. That
        // is 0 and 255 for 1 bit, and 0 through 255 for 8 bits.
        auto isGrey = [&](uint32_t count, uint8_t step) {
            if (palette.size() != count) return false;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t v = uint8_t(i * step);
                if (palette[i] != plat::TPaletteEntry{v, v, v, 0}) return false;
            }
            return true;
        };
        layout_.Bits = bits;
        if (bits == 1 && isGrey(2, 255)) {
            layout_.Order = plat::TRowOrder::Grey;
        } else if (bits == 8 && isGrey(256, 1)) {
            layout_.Order = plat::TRowOrder::Grey;
        } else if (bits <= 8) {
            layout_.Order = plat::TRowOrder::Indexed;
            layout_.Palette = std::move(palette);
        } else if (bits == 16) {
            layout_.Order = plat::TRowOrder::Bgr555;
        } else {
            layout_.Order = plat::TRowOrder::Bgr;
        }
    } catch (...) {
        if (bytes) plat::GlobalUnlock(dib);
        plat::GlobalFree(dib);
        dib_ = nullptr;
        throw;
    }
}

TDibRowSource::~TDibRowSource() {
    if (dib_) {
        plat::GlobalUnlock(dib_);
        plat::GlobalFree(dib_);
    }
}

// The scratch buffer is not used, and rows always point into the locked block. Index 0 is the top
// row, which a bottom-up block stores last.
const uint8_t* TDibRowSource::Row(int32_t y, uint8_t*) {
    if (y < 0 || y >= height_) throw plat::EInvalidGraphicOperation("Scan line index out of range");
    return pixels_ + size_t(bottomUp_ ? height_ - 1 - y : y) * stride_;
}

} // namespace twain

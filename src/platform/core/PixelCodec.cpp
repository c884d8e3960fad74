/*
 * Converts the pixels of one stored row between a bitmap's layout (1-, 4- or 8-bit indices, 16-bit
 * 5-5-5 or 5-6-5, 24 or 32 bits) and 32-bit B, G, R, x. DecodeRow reads indices with GetIndex and
 * looks them up in the layout's table; EncodeRow writes them with SetIndex, choosing each through
 * a TNearestColor, and packs 16-bit pixels by truncation. TNearestColor answers its first 64
 * lookups directly and only then builds a 4096-cell direct-mapped cache. AllocatePixels gives the
 * zeroed storage that rows are encoded into.
 */
#include "platform/core/PixelCodec.h"

#include "platform/core/CheckedSize.h"
#include "platform/core/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace plat::detail {

namespace {
constexpr int cacheBits = 12;
constexpr uint64_t validBit = uint64_t(1) << 32;
// Tiny conversions (one SetPixel) do not pay for setting up a cache.
constexpr int uncachedLookups = 64;
} // namespace

TNearestColor::TNearestColor(const std::vector<TPaletteEntry>& table, int limit)
    : entries_(table.begin(), table.begin() + std::min<size_t>(table.size(), size_t(limit))) {
    // With one entry, NearestPaletteIndex always has something to compare against.
    if (entries_.empty()) entries_.push_back({}); // nothing to choose from: black
}

uint8_t TNearestColor::Index(uint8_t r, uint8_t g, uint8_t b) {
    if (lookups_ < uncachedLookups) {
        ++lookups_;
        return uint8_t(NearestPaletteIndex(entries_, r, g, b));
    }
    // make_unique of an array value-initialises it, so every cell starts with the valid bit clear.
    if (!cache_) cache_ = std::make_unique<uint64_t[]>(size_t(1) << cacheBits); // zeroed: invalid
    const uint32_t colour = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
    // The colour is multiplied modulo 2^32 and its top 12 bits pick the cell; two colours on one
    // cell simply replace each other.
    uint64_t& cell = cache_[(colour * 2654435761u) >> (32 - cacheBits)];
    // A hit needs both the valid bit and the same 24-bit colour; the index sits in bits 24 to 31.
    if ((cell & validBit) != 0 && uint32_t(cell & 0xFFFFFF) == colour) return uint8_t(cell >> 24);
    const auto index = uint8_t(NearestPaletteIndex(entries_, r, g, b));
    // For r 0x10, g 0x20, b 0x30 and index 5 the cell holds 0x1_0530_2010.
    cell = validBit | uint64_t(index) << 24 | colour;
    return index;
}

TPixelBytes AllocatePixels(int32_t stride, int32_t height) {
    const std::optional<int32_t> size = CheckedMul(stride, height);
    if (!size) throw EInvalidGraphic("Invalid bitmap size");
    try {
        return TPixelBytes(size_t(*size)); // zeros, as the allocator hands them over
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory");
    }
}

uint32_t GetIndex(const uint8_t* row, int bits, int32_t x) {
    switch (bits) {
    case 1:
        // Most significant bit first: x 10 is byte 1, shifted right by 5.
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        // Even columns are the high nibble, odd ones the low.
        return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default:
        return row[x];
    }
}

void SetIndex(uint8_t* row, int bits, int32_t x, uint32_t index) {
    switch (bits) {
    case 1: {
        // x 10 gives mask 0x20, so only that bit of byte 1 changes.
        const uint8_t mask = uint8_t(0x80 >> (x & 7));
        row[x >> 3] = (index & 1) ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask);
        break;
    }
    case 4:
        // The other nibble of the byte is kept.
        row[x >> 1] = (x & 1) ? uint8_t((row[x >> 1] & 0xF0) | (index & 0x0F))
                              : uint8_t((row[x >> 1] & 0x0F) | (index & 0x0F) << 4);
        break;
    default:
        row[x] = uint8_t(index);
    }
}

void DecodeRow(const TPixelLayout& layout, const uint8_t* row, int32_t x, int32_t count,
               uint8_t* bgrx) {
    switch (layout.bits) {
    case 1:
    case 4:
    case 8: {
        // Indexed layouts must carry a table; it is dereferenced unchecked.
        const std::vector<TPaletteEntry>& table = *layout.table;
        for (int32_t i = 0; i < count; ++i, bgrx += 4) {
            const uint32_t index = GetIndex(row, layout.bits, x + i);
            const TPaletteEntry e = index < table.size() ? table[index] : TPaletteEntry{};
            bgrx[0] = e.peBlue;
            bgrx[1] = e.peGreen;
            bgrx[2] = e.peRed;
            bgrx[3] = 0;
        }
        break;
    }
    case 16:
        for (int32_t i = 0; i < count; ++i, bgrx += 4) {
            const uint8_t* p = row + size_t(x + i) * 2;
            // Little-endian, with blue in the low five bits.
            const uint32_t v = p[0] | uint32_t(p[1]) << 8;
            bgrx[0] = Widen5(v & 0x1F);
            if (layout.rgb565) {
                bgrx[1] = Widen6(v >> 5 & 0x3F);
                bgrx[2] = Widen5(v >> 11 & 0x1F);
            } else {
                bgrx[1] = Widen5(v >> 5 & 0x1F);
                bgrx[2] = Widen5(v >> 10 & 0x1F);
            }
            bgrx[3] = 0;
        }
        break;
    case 24:
        for (int32_t i = 0; i < count; ++i, bgrx += 4) {
            const uint8_t* p = row + size_t(x + i) * 3;
            bgrx[0] = p[0];
            bgrx[1] = p[1];
            bgrx[2] = p[2];
            bgrx[3] = 0;
        }
        break;
    default:
        // 32 bits and any other depth are copied whole, fourth byte included.
        std::memcpy(bgrx, row + size_t(x) * 4, size_t(count) * 4);
    }
}

void EncodeRow(const TPixelLayout& layout, TNearestColor* matcher, const uint8_t* bgrx, int32_t x,
               int32_t count, uint8_t* row) {
    switch (layout.bits) {
    case 1:
    case 4:
    case 8:
        for (int32_t i = 0; i < count; ++i, bgrx += 4)
            SetIndex(row, layout.bits, x + i, matcher->Index(bgrx[2], bgrx[1], bgrx[0]));
        break;
    case 16:
        for (int32_t i = 0; i < count; ++i, bgrx += 4) {
            // Truncation: red 200 becomes 25, which Widen5 turns back into 206, and 206 truncates
            // to 25 again.
            const uint32_t v =
                layout.rgb565
                    ? uint32_t(bgrx[2] >> 3) << 11 | uint32_t(bgrx[1] >> 2) << 5 | bgrx[0] >> 3
                    : uint32_t(bgrx[2] >> 3) << 10 | uint32_t(bgrx[1] >> 3) << 5 | bgrx[0] >> 3;
            uint8_t* p = row + size_t(x + i) * 2;
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
        }
        break;
    case 24:
        for (int32_t i = 0; i < count; ++i, bgrx += 4) {
            uint8_t* p = row + size_t(x + i) * 3;
            p[0] = bgrx[0];
            p[1] = bgrx[1];
            p[2] = bgrx[2];
        }
        break;
    default:
        // The fourth byte is written through unchanged.
        std::memcpy(row + size_t(x) * 4, bgrx, size_t(count) * 4);
    }
}

} // namespace plat::detail

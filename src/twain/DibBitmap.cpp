/*
 * Turns a packed device-independent bitmap held in a global memory block into a device-format
 * bitmap. LoadDeviceBitmapFromDib locks the block, checks that the header, colour table and rows
 * fit within the block's size, then decodes each row with DecodeRow into blue, green, red and zero
 * bytes, and writes it to the bitmap top row first.
 */
#include "twain/DibBitmap.h"

#include "platform/core/Bitmap.h"
#include "platform/core/CheckedSize.h"
#include "platform/core/Dib.h"
#include "platform/core/Exceptions.h"

#include <cstring>
#include <vector>

namespace twain {

namespace {

[[noreturn]] void Invalid() {
    throw plat::EInvalidGraphic("Bitmap image is not valid");
}

// Unlocks the block on every way out.
struct TLockedBlock {
    // Locking in the constructor means the destructor's unlock also runs when a later check
    // throws.
    explicit TLockedBlock(plat::HGLOBAL b) : block(b), bytes(plat::GlobalLock(b)) {}
    ~TLockedBlock() { plat::GlobalUnlock(block); }
    plat::HGLOBAL block;
    void* bytes;
};

void DecodeRow(const uint8_t* row, int bits, int32_t width, const plat::RGBQUAD* table,
               uint8_t* bgrx) {
    for (int32_t x = 0; x < width; ++x, bgrx += 4) {
        uint32_t index = 0;
        switch (bits) {
        case 1:
            // Most significant bit first: x = 10 reads byte 1, shifted right by 5.
            index = (row[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 4:
            // Even x takes the high nibble, so x = 3 reads the low nibble of byte 1.
            index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
            break;
        case 8:
            index = row[x];
            break;
        case 16: {
            const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
            const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            // Five bits widen to eight by repeating their top bits: 31 gives 248 | 7 = 255.
            bgrx[0] = uint8_t((b << 3) | (b >> 2));
            bgrx[1] = uint8_t((g << 3) | (g >> 2));
            bgrx[2] = uint8_t((r << 3) | (r >> 2));
            bgrx[3] = 0;
            continue;
        }
        default: { // 24 and 32
            // The stored order is already blue, green, red, and a 32-bit pixel's fourth byte is
            // skipped.
            const uint8_t* p = row + size_t(x) * (bits / 8);
            bgrx[0] = p[0];
            bgrx[1] = p[1];
            bgrx[2] = p[2];
            bgrx[3] = 0;
            continue;
        }
        }
        bgrx[0] = table[index].rgbBlue;
        bgrx[1] = table[index].rgbGreen;
        bgrx[2] = table[index].rgbRed;
        bgrx[3] = 0;
    }
}

} // namespace

void LoadDeviceBitmapFromDib(plat::HGLOBAL dib, plat::TBitmap& bitmap) {
    const size_t size = plat::GlobalSize(dib);
    TLockedBlock locked(dib);
    const auto* bytes = static_cast<const uint8_t*>(locked.bytes);
    if (!bytes || size < sizeof(plat::BITMAPINFOHEADER)) Invalid();
    plat::BITMAPINFOHEADER header;
    std::memcpy(&header, bytes, sizeof header);
    const int bits = header.biBitCount;
    if (header.biSize < sizeof header || header.biSize > size || header.biCompression != 0 ||
        header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        Invalid();
    const int32_t width = header.biWidth;
    const bool topDown = header.biHeight < 0;
    const int32_t height = topDown ? -header.biHeight : header.biHeight;
    // The colour table: biClrUsed entries, or all 2^bits when it says 0.
    uint32_t colours = 0;
    if (bits <= 8) {
        colours = header.biClrUsed ? header.biClrUsed : (1u << bits);
        // A biClrUsed above 2^bits is rejected, so the table copied below never exceeds the 256
        // entries of the vector.
        if (colours > (1u << bits)) Invalid();
    }
    const int64_t tableBytes = int64_t(colours) * 4;
    const int32_t stride = plat::DibStride(width, bits);
    const auto image = plat::CheckedMul(stride, height);
    // The sum is taken in 64 bits so the sizes cannot wrap before they are compared with the block
    // size.
    if (!image || int64_t(header.biSize) + tableBytes + *image > int64_t(size)) Invalid();

    // Indexes past a short table read value-initialised entries, which are black.
    std::vector<plat::RGBQUAD> table(256);
    if (colours) std::memcpy(table.data(), bytes + header.biSize, size_t(tableBytes));
    const uint8_t* rows = bytes + header.biSize + tableBytes;

    bitmap.SetPixelFormat(plat::pfDevice);
    bitmap.SetPalette(nullptr);
    bitmap.SetSize(width, height);
    std::vector<uint8_t> line(size_t(width) * 4);
    for (int32_t y = 0; y < height; ++y) {
        // Bottom-up blocks store the last row first: with height 3, output row 0 comes from stored
        // row 2.
        const int32_t stored = topDown ? y : height - 1 - y;
        DecodeRow(rows + size_t(stored) * size_t(stride), bits, width, table.data(), line.data());
        bitmap.WriteBGRX(0, y, width, 1, line.data());
    }
}

} // namespace twain

/*
 * Converts pictures between TBitmap, QImage and packed DIBs, always through 32-bit BGRX rows.
 * DibToQImage checks a DIB's header and sizes, lets StretchDIBits decode it onto a 32-bit bitmap,
 * and converts that. QImageToDib goes the other way, through a device bitmap and GetDIB.
 */
#include "platform/qt/ImageConversion.h"

#include "platform/core/CheckedSize.h"
#include "platform/core/Dib.h"
#include "platform/core/Exceptions.h"

#include <cstring>
#include <vector>

namespace plat {

QImage BitmapToQImage(const TBitmap& bitmap) {
    if (bitmap.Empty()) return QImage();
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull()) throw EOutOfMemory("Out of memory");
    for (int32_t y = 0; y < h; ++y) {
        // Format_RGB32 is B, G, R, A in memory on this byte order, with A 0xFF.
        uint8_t* row = image.scanLine(y);
        bitmap.ReadBGRX(0, y, w, 1, row);
        // The fourth byte becomes 0xFF whatever ReadBGRX left there.
        for (int32_t x = 0; x < w; ++x)
            row[4 * x + 3] = 0xFF;
    }
    return image;
}

std::unique_ptr<TBitmap> QImageToDeviceBitmap(const QImage& image) {
    auto bitmap = std::make_unique<TBitmap>();
    if (image.isNull()) return bitmap;
    // Converting to RGB32 first makes every Qt format's rows match BGRX byte for byte.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    bitmap->SetSize(rgb.width(), rgb.height());
    for (int32_t y = 0; y < rgb.height(); ++y)
        bitmap->WriteBGRX(0, y, rgb.width(), 1, rgb.constScanLine(y));
    return bitmap;
}

QImage DibToQImage(const void* dib, size_t size) {
    if (dib == nullptr || size < sizeof(BITMAPINFOHEADER)) return QImage();
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof header);
    // Rejects a header under 40 bytes, one larger than the block, one without width or height, or
    // a height whose negation would overflow.
    if (header.biSize < 40 || header.biSize > size || header.biWidth <= 0 || header.biHeight == 0 ||
        header.biHeight == INT32_MIN)
        return QImage();
    const int bits = header.biBitCount;
    size_t tableBytes = 0;
    if (bits == 1 || bits == 4 || bits == 8) {
        // biClrUsed 0 means 2^bits entries, so an 8-bit DIB then has a 256 × 4 = 1024-byte table.
        const uint32_t entries = header.biClrUsed == 0 ? 1u << bits : header.biClrUsed;
        if (entries > 256) return QImage();
        tableBytes = size_t(entries) * 4;
    } else if (bits == 16 || bits == 24 || bits == 32) {
        // BI_BITFIELDS adds three 4-byte masks after the header.
        if (header.biCompression == BI_BITFIELDS) tableBytes = 12;
    } else {
        return QImage();
    }
    const int32_t width = header.biWidth;
    const int32_t height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    std::optional<int32_t> rowBytes;
    // An overflowing image size rejects the DIB, whether it is raised or returned empty, and so
    // does a width × height × 4 that overflows.
    try {
        rowBytes = CheckedMul(DibStride(width, bits), height);
    } catch (const Exception&) {
        return QImage();
    }
    const size_t bitsOffset = size_t(header.biSize) + tableBytes;
    // The pixels follow the header and table and must fit in the block: 2 × 2 at 24 bits, with
    // rows padded to 4 bytes, needs 16 bytes after them.
    if (!rowBytes || !CheckedMul(CheckedMul(width, height).value_or(-1), 4) || bitsOffset > size ||
        size - bitsOffset < size_t(*rowBytes))
        return QImage();

    // The platform's own decoder reads every depth it knows onto a 32-bit bitmap.
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(width, height);
    const auto* bytes = static_cast<const uint8_t*>(dib);
    std::vector<uint8_t> info(bytes, bytes + bitsOffset); // aligned copy of header and table
    if (StretchDIBits(bitmap.Canvas().Handle(), 0, 0, width, height, 0, 0, width, height,
                      bytes + bitsOffset, reinterpret_cast<const BITMAPINFOHEADER*>(info.data()),
                      DIB_RGB_COLORS, SRCCOPY) == 0)
        return QImage();
    return BitmapToQImage(bitmap);
}

HGLOBAL QImageToDib(const QImage& image) {
    if (image.isNull()) return nullptr;
    const std::unique_ptr<TBitmap> bitmap = QImageToDeviceBitmap(image);
    int32_t infoSize = 0, imageSize = 0;
    // GetDIB writes the header and table at the start and the pixels right after, at bytes +
    // infoSize.
    GetDIBSizes(*bitmap, infoSize, imageSize);
    const auto total = CheckedAdd(infoSize, imageSize);
    if (!total) throw EOutOfMemory("Out of memory");
    // The caller owns the returned block.
    HGLOBAL block = GlobalAlloc(GHND, size_t(*total));
    if (!block) throw EOutOfMemory("Out of memory");
    auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
    GetDIB(*bitmap, nullptr, bytes, bytes + infoSize);
    GlobalUnlock(block);
    return block;
}

} // namespace plat

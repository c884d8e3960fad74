/*
 * TDIBReader only converts the source bitmap's pixel format and reads its rows in place.
 * TDIBWriter delays all allocation to its first ScanLine, which builds the info header, colour
 * table and a zeroed pixel buffer. Finish joins a file header, the info header and the pixels in a
 * memory stream, loads that into the target bitmap and frees both buffers, so a writer is used
 * once.
 */
#include "gif/DIBAccess.h"

#include "gif/GIFTypes.h"
#include "platform/core/CheckedSize.h"
#include "platform/core/Palette.h"

#include <cstring>
#include <new>

namespace kv {

TDIBReader::TDIBReader(plat::TBitmap& bitmap, plat::TPixelFormat pixelFormat)
    : TDIB(bitmap, pixelFormat) {
    bitmap.SetPixelFormat(pixelFormat);
}

TDIBWriter::TDIBWriter(plat::TBitmap& bitmap, plat::TPixelFormat pixelFormat, int32_t width,
                       int32_t height, plat::HPALETTE palette)
    : TDIB(bitmap, pixelFormat), width_(width), height_(height), palette_(palette) {
    if (pixelFormat != plat::pf8bit && pixelFormat != plat::pf24bit)
        throw GIFException("Unsupported PixelFormat");
    if (width <= 0 || height <= 0) throw GIFException("Invalid image dimensions");
}

void TDIBWriter::BuildHeader() {
    const int bits = pixelFormat_ == plat::pf8bit ? 8 : 24;
    // Rows are padded to 32-bit words: width 10 at 24 bits is 240 bits, and (240 + 31) / 32 × 4 =
    // 32 bytes per row. An overflow anywhere in the chain gives nullopt and ends in the
    // out-of-memory error below.
    const auto rowBits = plat::CheckedMul(width_, bits);
    const auto rowBytes = rowBits ? plat::CheckedAdd(*rowBits, 31) : std::nullopt;
    const auto size = rowBytes ? plat::CheckedMul(*rowBytes / 32 * 4, height_) : std::nullopt;
    // The stream form carries the total size in 32 bits, which leaves room for
    // the headers only below this.
    if (!size || *size > INT32_MAX - 2048)
        throw plat::EOutOfMemory("Failed to allocate memory for GIF DIB");
    stride_ = *rowBytes / 32 * 4;

    plat::BITMAPINFOHEADER info;
    info.biWidth = width_;
    info.biHeight = height_;
    info.biBitCount = uint16_t(bits);
    info.biCompression = plat::BI_RGB;
    info.biSizeImage = 0;
    std::vector<plat::RGBQUAD> table;
    if (bits == 8) {
        table.resize(256);
        plat::TPaletteEntry entries[256];
        const int n = plat::GetPaletteEntries(palette_, 0, 256, entries);
        // Entries past n stay zero from resize, so the table ends in black; biClrImportant counts
        // only the palette's own entries.
        for (int i = 0; i < n; ++i)
            table[size_t(i)] = {entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
        info.biClrUsed = 256;
        info.biClrImportant = uint32_t(n);
    }
    try {
        header_.resize(sizeof(info) + table.size() * sizeof(plat::RGBQUAD));
        std::memcpy(header_.data(), &info, sizeof(info));
        if (!table.empty())
            std::memcpy(header_.data() + sizeof(info), table.data(),
                        table.size() * sizeof(plat::RGBQUAD));
        // Zero-filled, so rows that are never written stay index 0 or black.
        pixels_.assign(size_t(*size), 0);
    } catch (const std::bad_alloc&) {
        throw plat::EOutOfMemory("Failed to allocate memory for GIF DIB");
    }
}

uint8_t* TDIBWriter::ScanLine(int32_t row) {
    // After Finish the header is empty, but finished_ stops a rebuild, so the pixels_ check below
    // raises instead.
    if (header_.empty() && !finished_) BuildHeader();
    if (row < 0 || row >= height_)
        throw plat::EInvalidGraphicOperation("Scan line index out of range");
    if (pixels_.empty()) throw GIFException("Image has no DIB");
    // Rows are stored bottom-up: with height 4, row 0 starts at 3 × stride.
    return pixels_.data() + size_t(height_ - 1 - row) * size_t(stride_);
}

void TDIBWriter::Finish() {
    if (pixels_.empty()) return;
    plat::BITMAPFILEHEADER file;
    file.bfOffBits = uint32_t(sizeof(file) + header_.size());
    file.bfSize = uint32_t(file.bfOffBits + pixels_.size());
    plat::TMemoryStream stream;
    stream.Bytes().reserve(file.bfSize);
    stream.WriteBuffer(&file, int32_t(sizeof(file)));
    stream.WriteBuffer(header_.data(), int32_t(header_.size()));
    stream.WriteBuffer(pixels_.data(), int32_t(pixels_.size()));
    // Swapping with empty vectors releases the memory, not only the size.
    std::vector<uint8_t>().swap(pixels_);
    std::vector<uint8_t>().swap(header_);
    finished_ = true;
    stream.SetPosition(0);
    bitmap_.LoadFromStream(stream);
}

} // namespace kv

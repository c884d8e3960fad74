// The device-independent form of a bitmap and the Windows bitmap file built on
// it: file header (14 bytes), info header (40 bytes), colour table or masks,
// then the rows bottom-up, each padded to 4 bytes. Stored pixels already have
// that row layout, so the pixel data is a plain copy both ways.
//
// 16-bit forms: pf15bit is written as 5-5-5 with BI_RGB (what a reader assumes
// for 16 bits); pf16bit and 16-bit device bitmaps are 5-6-5, which a reader can
// only tell from BI_BITFIELDS and the three masks (red 0xF800, green 0x07E0,
// blue 0x001F) that follow the 40-byte header. Without them the file would
// decode with the wrong colours.
#include "platform/core/Bitmap.h"

#include "platform/core/CheckedSize.h"
#include "platform/core/Exceptions.h"
#include "platform/core/PixelCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>

namespace plat {

static_assert(std::endian::native == std::endian::little,
              "the DIB structures are read and written in memory order");

namespace {
constexpr uint32_t mask565[3] = {0xF800, 0x07E0, 0x001F};
constexpr uint32_t mask555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr uint32_t mask888[3] = {0xFF0000, 0x00FF00, 0x0000FF};

// Header, colour table and masks of a device-independent form.
std::vector<uint8_t> DibInfoOf(int32_t width, int32_t height, int bits, bool bitfields,
                               const std::vector<TPaletteEntry>* colours) {
    BITMAPINFOHEADER header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = uint16_t(bits);
    header.biSizeImage = uint32_t(DibStride(width, bits)) * uint32_t(height);
    std::vector<RGBQUAD> table;
    if (bits <= 8) {
        table.resize(size_t(1) << bits); // padded with black
        for (size_t i = 0; i < table.size() && i < colours->size(); ++i)
            table[i] = {(*colours)[i].peBlue, (*colours)[i].peGreen, (*colours)[i].peRed, 0};
        header.biClrUsed = uint32_t(table.size());
    }
    if (bitfields) header.biCompression = BI_BITFIELDS;
    std::vector<uint8_t> info(sizeof header + table.size() * 4 + (bitfields ? sizeof mask565 : 0));
    std::memcpy(info.data(), &header, sizeof header);
    if (!table.empty()) std::memcpy(info.data() + sizeof header, table.data(), table.size() * 4);
    if (bitfields) std::memcpy(info.data() + sizeof header, mask565, sizeof mask565);
    return info;
}

// Header, colour table and masks of a bitmap's device-independent form.
std::vector<uint8_t> DibInfo(const TBitmap& bitmap, HPALETTE palette) {
    const int bits = bitmap.BitsPerPixel();
    const bool bitfields = bits == 16 && bitmap.PixelFormat() != pf15bit;
    // A device bitmap's indices mean the screen's colours whatever palette
    // is asked for; a device-independent one is described by that palette.
    const std::vector<TPaletteEntry>* colours = nullptr;
    if (bits <= 8)
        colours = palette != nullptr && bitmap.PixelFormat() != pfDevice ? &palette->entries
                                                                         : &bitmap.ColorTable();
    return DibInfoOf(bitmap.Width(), bitmap.Height(), bits, bitfields, colours);
}

[[noreturn]] void Invalid() {
    throw EInvalidGraphic("Bitmap image is not valid");
}

// Reads exactly count bytes or rejects the file as truncated.
void ReadExactly(TStream& stream, void* buffer, int64_t count) {
    if (count < 0 || count > INT32_MAX || stream.Read(buffer, int32_t(count)) != count) Invalid();
}

uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

void GetDIBSizes(const TBitmap& bitmap, int32_t& infoHeaderSize, int32_t& imageSize) {
    infoHeaderSize = int32_t(DibInfo(bitmap, nullptr).size());
    const std::optional<int32_t> size =
        CheckedMul(DibStride(bitmap.Width(), bitmap.BitsPerPixel()), bitmap.Height());
    if (!size) throw EInvalidGraphic("Invalid bitmap size");
    imageSize = *size;
}

bool GetDIBInfo(const TBitmap& bitmap, HPALETTE palette, void* info) {
    if (bitmap.Empty() || info == nullptr) return false;
    const std::vector<uint8_t> form = DibInfo(bitmap, palette);
    std::memcpy(info, form.data(), form.size());
    return true;
}

bool GetDIB(const TBitmap& bitmap, HPALETTE palette, void* info, void* bits) {
    if (bits == nullptr || !GetDIBInfo(bitmap, palette, info)) return false;
    // Stored rows are bottom-up and contiguous: the bottom row starts them.
    std::memcpy(bits, bitmap.ScanLine(bitmap.Height() - 1),
                size_t(bitmap.Stride()) * bitmap.Height());
    return true;
}

void TBitmap::SaveToStream(TStream& stream) const {
    if (Empty()) return;
    const std::vector<uint8_t> info = DibInfo(*this, nullptr);
    const uint32_t imageSize = uint32_t(stride_) * uint32_t(height_);
    BITMAPFILEHEADER file;
    file.bfOffBits = uint32_t(sizeof file + info.size());
    file.bfSize = file.bfOffBits + imageSize;
    stream.WriteBuffer(&file, sizeof file);
    stream.WriteBuffer(info.data(), int32_t(info.size()));
    stream.WriteBuffer(pixels_.data(), int32_t(imageSize));
}

void SaveBitmapFileRows(TStream& stream, int32_t width, int32_t height, int bits,
                        const std::vector<TPaletteEntry>& colours,
                        const std::function<void(int32_t row, uint8_t* into)>& fillRow) {
    if (width <= 0 || height <= 0) return;
    if (bits != 8 && bits != 24 && bits != 32) throw EInvalidGraphic("Invalid bitmap size");
    const int32_t stride = DibStride(width, bits);
    const std::optional<int32_t> imageSize = CheckedMul(stride, height);
    if (!imageSize) throw EInvalidGraphic("Invalid bitmap size");
    const std::vector<uint8_t> info = DibInfoOf(width, height, bits, false, &colours);
    BITMAPFILEHEADER file;
    file.bfOffBits = uint32_t(sizeof file + info.size());
    file.bfSize = file.bfOffBits + uint32_t(*imageSize);
    stream.WriteBuffer(&file, sizeof file);
    stream.WriteBuffer(info.data(), int32_t(info.size()));
    // Bottom row first, in blocks of about 256 KB from one reused buffer; the
    // padding at each row's end stays zero.
    const int32_t rowsPerBlock = std::max<int32_t>(1, (256 << 10) / stride);
    std::vector<uint8_t> block(size_t(std::min(rowsPerBlock, height)) * size_t(stride));
    for (int32_t done = 0; done < height;) {
        const int32_t rows = std::min(rowsPerBlock, height - done);
        for (int32_t i = 0; i < rows; ++i)
            fillRow(height - 1 - (done + i), block.data() + size_t(i) * size_t(stride));
        stream.WriteBuffer(block.data(), rows * stride);
        done += rows;
    }
}

// Reads outside input: every field is checked before it is used, sizes go
// through the checked helpers, and nothing is allocated before the stream is
// known to hold the pixel data. The bitmap changes only when all has been read.
void TBitmap::LoadFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t fileHeader[14];
    ReadExactly(stream, fileHeader, sizeof fileHeader);
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') Invalid();
    const uint32_t offBits = U32(fileHeader + 10);

    // Version 3 header (40 bytes) and its extensions, which keep the same
    // first 40 bytes and carry the masks themselves (52, 56, 108, 124 bytes).
    uint8_t raw[124] = {};
    ReadExactly(stream, raw, 4);
    const uint32_t headerSize = U32(raw);
    if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124)
        Invalid();
    ReadExactly(stream, raw + 4, headerSize - 4);
    BITMAPINFOHEADER header;
    std::memcpy(&header, raw, sizeof header);

    const int bits = header.biBitCount;
    if (header.biPlanes != 1 || header.biWidth <= 0 || header.biHeight == 0 ||
        header.biHeight == INT32_MIN)
        Invalid();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) Invalid();
    if (header.biClrUsed > 256) Invalid();
    const bool topDown = header.biHeight < 0;
    const int32_t width = header.biWidth, height = topDown ? -header.biHeight : header.biHeight;

    TPixelFormat pf = bits == 1    ? pf1bit
                      : bits == 4  ? pf4bit
                      : bits == 8  ? pf8bit
                      : bits == 16 ? pf15bit
                      : bits == 24 ? pf24bit
                                   : pf32bit;
    int64_t tableOffset = 14 + int64_t(headerSize);
    if (header.biCompression == BI_BITFIELDS) {
        if (bits != 16 && bits != 32) Invalid();
        uint32_t masks[3];
        if (headerSize == 40) {
            ReadExactly(stream, masks, sizeof masks);
            tableOffset += sizeof masks;
        } else {
            std::memcpy(masks, raw + 40, sizeof masks);
        }
        const auto is = [&](const uint32_t(&m)[3]) { return std::equal(masks, masks + 3, m); };
        if (bits == 16 && is(mask565))
            pf = pf16bit;
        else if (!(bits == 16 && is(mask555)) && !(bits == 32 && is(mask888)))
            Invalid();
    } else if (header.biCompression != BI_RGB) {
        Invalid(); // run-length and embedded JPEG/PNG data are not read
    }

    std::vector<TPaletteEntry> colours;
    if (bits <= 8) {
        const uint32_t entries = header.biClrUsed == 0 ? 1u << bits : header.biClrUsed;
        std::vector<uint8_t> table(size_t(entries) * 4);
        ReadExactly(stream, table.data(), int64_t(table.size()));
        tableOffset += int64_t(table.size());
        for (uint32_t i = 0; i < entries && i < (1u << bits); ++i)
            colours.push_back({table[i * 4 + 2], table[i * 4 + 1], table[i * 4], 0});
    }
    if (int64_t(offBits) < tableOffset) Invalid(); // pixels overlapping the headers

    int32_t stride = 0;
    try {
        stride = DibStride(width, bits);
    } catch (const EInvalidGraphic&) {
        Invalid();
    }
    const std::optional<int32_t> imageSize = CheckedMul(stride, height);
    if (!imageSize) Invalid();
    const int64_t dataStart = start + int64_t(offBits);
    if (stream.Size() - dataStart < *imageSize) Invalid(); // truncated: refuse before allocating
    stream.SetPosition(dataStart);
    TPixelBytes pixels = detail::AllocatePixels(stride, height);
    ReadExactly(stream, pixels.data(), *imageSize);
    if (topDown)
        for (int32_t r = 0; r < height / 2; ++r)
            std::swap_ranges(pixels.begin() + int64_t(r) * stride,
                             pixels.begin() + int64_t(r + 1) * stride,
                             pixels.begin() + int64_t(height - 1 - r) * stride);

    palette_ = MakePalette(colours);
    Install({std::move(pixels), width, height, bits, stride}, pf, bmDIB, false);
}

} // namespace plat

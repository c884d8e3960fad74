#include "writers/Bmp2Tiff.h"

#include "platform/core/CheckedSize.h"
#include "platform/core/Dib.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FileReplacement.h"
#include "writers/BgrRows.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kv {

namespace {

// The device-independent form of a bitmap as the platform hands it out.
struct TDib {
    int32_t width = 0;
    int32_t height = 0;
    int bits = 0;
    bool bottomUp = true;
    int32_t stride = 0;
    int32_t infoSize = 0;
    std::vector<uint8_t> buffer; // header, colour table, rows

    // Row r counted from the top of the image.
    const uint8_t* Row(int32_t r) const {
        const int32_t stored = bottomUp ? height - 1 - r : r;
        return buffer.data() + infoSize + static_cast<size_t>(stored) * stride;
    }
    // Entries of the colour table actually present (at most 2^bits).
    int ColorCount() const {
        const int32_t room = (infoSize - static_cast<int32_t>(sizeof(plat::BITMAPINFOHEADER))) / 4;
        const int32_t wanted = bits <= 8 ? 1 << bits : 0;
        return room < wanted ? room : wanted;
    }
    const uint8_t* ColorTable() const { return buffer.data() + sizeof(plat::BITMAPINFOHEADER); }
};

[[noreturn]] void NoPixels() {
    throw plat::Exception("Cannot get the bitmap's pixels");
}

TDib ReadDib(const plat::TBitmap& bitmap) {
    TDib dib;
    int32_t imageSize = 0;
    plat::GetDIBSizes(bitmap, dib.infoSize, imageSize);
    const auto total = plat::CheckedAdd(dib.infoSize, imageSize);
    if (!total || dib.infoSize < static_cast<int32_t>(sizeof(plat::BITMAPINFOHEADER))) NoPixels();
    dib.buffer.resize(static_cast<size_t>(*total));
    if (!plat::GetDIB(bitmap, bitmap.Palette(), dib.buffer.data(),
                      dib.buffer.data() + dib.infoSize))
        NoPixels();

    plat::BITMAPINFOHEADER header;
    std::memcpy(&header, dib.buffer.data(), sizeof header);
    dib.width = header.biWidth;
    dib.height = std::abs(header.biHeight);
    dib.bottomUp = header.biHeight > 0;
    dib.bits = header.biBitCount;
    // Never trust the form further than its own sizes: every row read must lie
    // inside the buffer.
    if (dib.width <= 0 || dib.height <= 0) throw plat::Exception("Bitmap is empty");
    if (dib.bits != 1 && dib.bits != 4 && dib.bits != 8 && dib.bits != 16 && dib.bits != 24 &&
        dib.bits != 32)
        throw plat::Exception("Unsupported bit depth: " + std::to_string(dib.bits));
    dib.stride = plat::DibStride(dib.width, dib.bits);
    const auto rows = plat::CheckedMul(dib.stride, dib.height);
    if (!rows || *rows > imageSize) NoPixels();
    return dib;
}

// The pixels in the form of one layout: bits 1 (bilevel) and 4 or 8
// (palette) keep the device-independent form with its colour table; bits 24
// (RGB) reads blue, green, red rows.
struct TTiffImage {
    int32_t width = 0;
    int32_t height = 0;
    int bits = 0;
    TDib dib;
    std::unique_ptr<TBgrRows> rgb;
};

// 24- and 32-bit device-independent rows are the bitmap's own rows, so the RGB
// layout reads those in place instead of copying the whole image first. 15-
// and 16-bit pixels have no colour table and would need a 65536-entry colour
// map, so they are converted to 24 bits and written as RGB.
TTiffImage PrepareImage(const plat::TBitmap* bitmap) {
    if (bitmap == nullptr) throw plat::Exception("Bitmap is nil");
    if (bitmap->Empty()) throw plat::Exception("Bitmap is empty");
    TTiffImage image;
    if (bitmap->BitsPerPixel() <= 8) {
        image.dib = ReadDib(*bitmap);
        if (image.dib.bits <= 8) {
            image.width = image.dib.width;
            image.height = image.dib.height;
            image.bits = image.dib.bits;
            return image;
        }
        image.dib = TDib(); // a wider form than announced: written as RGB below
    }
    image.rgb = std::make_unique<TBgrRows>(*bitmap);
    image.width = image.rgb->Width();
    image.height = image.rgb->Height();
    image.bits = 24;
    return image;
}

// Collects the file in large blocks so that a full-screen image costs a few
// dozen writes rather than one per row; also counts the bytes written, which
// are the offsets of the TIFF.
class TTiffOut {
public:
    explicit TTiffOut(plat::TStream& stream) : stream_(stream), buffer_(BlockSize) {}

    void U16(uint32_t v) {
        uint8_t* p = Reserve(2);
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
    void U32(uint32_t v) {
        uint8_t* p = Reserve(4);
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(v >> (8 * i));
    }
    void Bytes(const void* data, size_t size) { std::memcpy(Reserve(size), data, size); }
    // Room for size bytes that the caller fills at once.
    uint8_t* Reserve(size_t size) {
        if (used_ + size > buffer_.size()) {
            Flush();
            if (size > buffer_.size()) buffer_.resize(size);
        }
        uint8_t* p = buffer_.data() + used_;
        used_ += size;
        written_ += size;
        return p;
    }
    void Flush() {
        if (used_ > 0) stream_.WriteBuffer(buffer_.data(), static_cast<int32_t>(used_));
        used_ = 0;
    }
    uint64_t Written() const { return written_; }

private:
    static constexpr size_t BlockSize = 256 * 1024;
    plat::TStream& stream_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    uint64_t written_ = 0;
};

enum TTiffType : uint16_t { ttAscii = 2, ttShort = 3, ttLong = 4, ttRational = 5 };

struct TIfdEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value; // a SHORT sits in the low two bytes, as little-endian puts it first
};

constexpr char Software[] = {'P', 'l', 'e', 'n', 'v', 'o', 'r', 'a', 's', 'k'};
constexpr uint32_t ResolutionNumerator = 877; // 87.7 pixels per inch
constexpr uint32_t ResolutionDenominator = 10;
constexpr uint32_t HeaderSize = 8;
constexpr uint32_t RationalSize = 8;

// Positions of the blocks every layout carries.
struct TBlocks {
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;
    uint32_t bitsPerSample = 0; // RGB only
    uint32_t software = 0;
    uint32_t colorMap = 0; // palette only
    uint32_t pixels = 0;
    uint32_t pixelBytes = 0;
    uint32_t ifd = 0;
};

uint32_t Offset(uint64_t value) {
    if (value > UINT32_MAX) throw plat::EOutOfMemory("Image too large for TIFF");
    return static_cast<uint32_t>(value);
}

void WriteHeader(TTiffOut& out, uint32_t ifd) {
    out.Bytes("II", 2);
    out.U16(42);
    out.U32(ifd);
}

// XResolution, YResolution, (RGB) BitsPerSample and Software, in that order.
void WriteFixedBlocks(TTiffOut& out, bool withBitsPerSample) {
    for (int i = 0; i < 2; ++i) {
        out.U32(ResolutionNumerator);
        out.U32(ResolutionDenominator);
    }
    if (withBitsPerSample)
        for (int i = 0; i < 3; ++i)
            out.U16(8);
    out.Bytes(Software, sizeof Software);
}

void WriteRows(TTiffOut& out, const TDib& dib, uint32_t rowBytes) {
    for (int32_t r = 0; r < dib.height; ++r)
        out.Bytes(dib.Row(r), rowBytes);
}

// Rows top first, each pixel turned from blue, green, red (3 or 4 bytes apart
// in the bitmap) to red, green, blue, packed 3 bytes a pixel.
void WriteRgbRows(TTiffOut& out, const TBgrRows& rows) {
    const size_t rowBytes = static_cast<size_t>(rows.Width()) * 3;
    for (int32_t r = 0; r < rows.Height(); ++r)
        BgrToRgb(rows.Row(r), rows.PixelBytes(), rows.Width(), out.Reserve(rowBytes));
}

// The colour map: all reds, then all greens, then all blues, each component
// in the high byte of its 16-bit value.
void WriteColorMap(TTiffOut& out, const TDib& dib) {
    const int entries = 1 << dib.bits;
    const int present = dib.ColorCount();
    const uint8_t* table = dib.ColorTable();
    for (int component : {2, 1, 0})
        for (int i = 0; i < entries; ++i)
            out.U16(i < present ? table[4 * i + component] << 8 : 0);
}

void WriteIfd(TTiffOut& out, const std::vector<TIfdEntry>& entries) {
    out.U16(static_cast<uint32_t>(entries.size()));
    for (const TIfdEntry& e : entries) {
        out.U16(e.tag);
        out.U16(e.type);
        out.U32(e.count);
        out.U32(e.value);
    }
    out.U32(0);
}

// The directory for every layout; which optional entries appear and what
// BitsPerSample and PhotometricInterpretation hold depend on the layout.
std::vector<TIfdEntry> Directory(const TTiffImage& image, const TBlocks& at) {
    const bool rgb = image.bits >= 24;
    const bool palette = image.bits == 4 || image.bits == 8;
    // A SHORT holds sizes up to 65535; wider images need LONG, which every
    // reader accepts for these two tags.
    const uint16_t sizeType = image.width > 0xFFFF || image.height > 0xFFFF ? ttLong : ttShort;
    const uint32_t w = static_cast<uint32_t>(image.width);
    const uint32_t h = static_cast<uint32_t>(image.height);

    std::vector<TIfdEntry> e;
    e.push_back({254, ttLong, 1, 0});
    e.push_back({256, sizeType, 1, w});
    e.push_back({257, sizeType, 1, h});
    if (rgb)
        e.push_back({258, ttShort, 3, at.bitsPerSample});
    else
        e.push_back({258, ttShort, 1, static_cast<uint32_t>(image.bits)});
    e.push_back({259, ttShort, 1, 1});
    e.push_back({262, ttShort, 1, rgb ? 2u : palette ? 3u : 1u});
    e.push_back({273, ttLong, 1, at.pixels});
    e.push_back({277, ttShort, 1, rgb ? 3u : 1u});
    e.push_back({278, ttLong, 1, h});
    e.push_back({279, ttLong, 1, at.pixelBytes});
    e.push_back({282, ttRational, 1, at.xResolution});
    e.push_back({283, ttRational, 1, at.yResolution});
    if (rgb) e.push_back({284, ttShort, 1, 1});
    e.push_back({296, ttShort, 1, 2});
    e.push_back({305, ttAscii, sizeof Software, at.software});
    if (palette) e.push_back({320, ttShort, 3u << image.bits, at.colorMap});
    return e;
}

void WriteImage(plat::TStream& stream, const TTiffImage& image) {
    const uint64_t w = static_cast<uint64_t>(image.width);
    const uint64_t h = static_cast<uint64_t>(image.height);
    TBlocks at;
    uint32_t rowBytes = 0;
    uint64_t pos = HeaderSize;
    auto place = [&pos](uint64_t size) {
        const uint32_t start = Offset(pos);
        pos += size;
        return start;
    };

    // Block positions in file order: bilevel puts the pixels first, palette
    // the colour map first and the pixels after the fixed blocks, RGB the
    // fixed blocks first.
    if (image.bits == 1) {
        rowBytes = static_cast<uint32_t>((w + 7) / 8);
        at.pixelBytes = Offset(rowBytes * h);
        at.pixels = place(at.pixelBytes);
        at.xResolution = place(RationalSize);
        at.yResolution = place(RationalSize);
        at.software = place(sizeof Software);
    } else if (image.bits == 4 || image.bits == 8) {
        rowBytes = static_cast<uint32_t>(image.bits == 4 ? (w + 1) / 2 : w);
        at.pixelBytes = Offset(rowBytes * h);
        at.colorMap = place(6u << image.bits);
        at.xResolution = place(RationalSize);
        at.yResolution = place(RationalSize);
        at.software = place(sizeof Software);
        at.pixels = place(at.pixelBytes);
    } else {
        at.pixelBytes = Offset(w * 3 * h);
        at.xResolution = place(RationalSize);
        at.yResolution = place(RationalSize);
        at.bitsPerSample = place(6);
        at.software = place(sizeof Software);
        at.pixels = place(at.pixelBytes);
    }
    at.ifd = Offset(pos);
    const std::vector<TIfdEntry> directory = Directory(image, at);
    Offset(pos + 2 + 12 * directory.size() + 4); // the end of the file, too

    TTiffOut out(stream);
    WriteHeader(out, at.ifd);
    if (image.bits == 1) {
        WriteRows(out, image.dib, rowBytes);
        WriteFixedBlocks(out, false);
    } else if (image.bits == 4 || image.bits == 8) {
        WriteColorMap(out, image.dib);
        WriteFixedBlocks(out, false);
        WriteRows(out, image.dib, rowBytes);
    } else {
        WriteFixedBlocks(out, true);
        WriteRgbRows(out, *image.rgb);
    }
    WriteIfd(out, directory);
    out.Flush();
}

} // namespace

void WriteTiff(plat::TStream& stream, const plat::TBitmap* bitmap) {
    WriteImage(stream, PrepareImage(bitmap));
}

void SaveTiffFile(const std::string& fileName, const plat::TBitmap* bitmap) {
    const TTiffImage image = PrepareImage(bitmap);
    plat::TFileReplacement output(fileName);
    {
        plat::TFileStream file(output.Path(), plat::fmCreate, fileName);
        WriteImage(file, image);
    }
    output.Commit();
}

} // namespace kv

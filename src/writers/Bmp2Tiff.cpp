#include "writers/Bmp2Tiff.h"

#include "platform/core/BitmapRows.h"
#include "platform/core/CheckedSize.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FileReplacement.h"
#include "platform/core/RowConversion.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace kv {

namespace {

// How the pixels are stored. Bilevel rows keep their bits whatever they
// stand for; PhotometricInterpretation says which of black and white is 0.
// Two colours that are not black and white make a 1-bit palette image.
enum class TLayout { Bilevel, Palette, Rgb };

// The values of the TIFF tags that this writer fills in.
enum TTiffTag : uint16_t {
    tagNewSubfileType = 254,
    tagImageWidth = 256,
    tagImageLength = 257,
    tagBitsPerSample = 258,
    tagCompression = 259,
    tagPhotometricInterpretation = 262,
    tagStripOffsets = 273,
    tagSamplesPerPixel = 277,
    tagRowsPerStrip = 278,
    tagStripByteCounts = 279,
    tagXResolution = 282,
    tagYResolution = 283,
    tagPlanarConfiguration = 284,
    tagResolutionUnit = 296,
    tagSoftware = 305,
    tagColorMap = 320,
};

enum TPhotometric : uint16_t {
    pmWhiteIsZero = 0,
    pmBlackIsZero = 1,
    pmRgb = 2,
    pmPalette = 3,
};

constexpr uint16_t NoCompression = 1;
constexpr uint16_t PlanarChunky = 1;
constexpr uint16_t ResolutionInch = 2;

// The pixels in the form of one layout: bits 1, 4 and 8 keep the
// device-independent form with its colour table; bits 24 (RGB) reads blue,
// green, red rows.
struct TTiffImage {
    int32_t width = 0;
    int32_t height = 0;
    int bits = 0;
    TLayout layout = TLayout::Rgb;
    uint16_t photometric = pmRgb;
    // The indexed layouts: the colours of the indices, and the rows as they are.
    std::vector<plat::TPaletteEntry> palette;
    plat::IRowSource* indexed = nullptr;
    // The RGB layout's rows: row r (asked for in order) as packed R, G, B.
    std::unique_ptr<plat::TRowReader> rgb;
};

// Colour i as blue, green, red; indices past the colours given are black.
std::array<uint8_t, 3> TableColor(const TTiffImage& image, int i) {
    if (i >= int(image.palette.size()) || i >= 1 << image.bits) return {0, 0, 0};
    const plat::TPaletteEntry& e = image.palette[size_t(i)];
    return {e.peBlue, e.peGreen, e.peRed};
}

// 1-bit images are bilevel only when their two colours are black and white:
// a reader of a bilevel image knows no other colours.
void ChooseIndexedLayout(TTiffImage& image) {
    if (image.bits != 1) {
        image.layout = TLayout::Palette;
        image.photometric = pmPalette;
        return;
    }
    constexpr std::array<uint8_t, 3> black{0, 0, 0}, white{255, 255, 255};
    const auto first = TableColor(image, 0), second = TableColor(image, 1);
    if (first == black && second == white) {
        image.layout = TLayout::Bilevel;
        image.photometric = pmBlackIsZero;
    } else if (first == white && second == black) {
        image.layout = TLayout::Bilevel;
        image.photometric = pmWhiteIsZero;
    } else {
        image.layout = TLayout::Palette;
        image.photometric = pmPalette;
    }
}

// A bitmap's indices (of 1, 4 or 8 bits, a screen's included) are written as
// they are with its colours; every other picture as 8-bit RGB, read in place
// where its rows are R, G, B already. 15- and 16-bit pixels have no colour
// table and would need a 65536-entry colour map, so they go as RGB too.
TTiffImage PrepareImage(plat::IRowSource& rows) {
    if (rows.Width() <= 0 || rows.Height() <= 0) throw plat::Exception("Bitmap is empty");
    TTiffImage image;
    image.width = rows.Width();
    image.height = rows.Height();
    const plat::TRowLayout& layout = rows.Layout();
    const bool bitmapIndices = layout.Format == plat::pf1bit || layout.Format == plat::pf4bit ||
                               layout.Format == plat::pf8bit || layout.Format == plat::pfDevice;
    if (layout.Order == plat::TRowOrder::Indexed && bitmapIndices) {
        image.bits = layout.Bits;
        image.palette = layout.Palette;
        image.indexed = &rows;
        ChooseIndexedLayout(image);
        return image;
    }
    image.rgb = std::make_unique<plat::TRowReader>(rows, plat::TWantedRows::Rgb24);
    image.bits = 24;
    image.layout = TLayout::Rgb;
    image.photometric = pmRgb;
    return image;
}

plat::TBitmapRows BitmapRows(const plat::TBitmap* bitmap) {
    if (bitmap == nullptr) throw plat::Exception("Bitmap is nil");
    if (bitmap->Empty()) throw plat::Exception("Bitmap is empty");
    return plat::TBitmapRows(*bitmap);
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

// An ASCII entry ends in a NUL, which the count includes; readers warn
// about a text without one.
constexpr char Software[] = "Plenvorask";
constexpr uint32_t ResolutionNumerator = 877; // 87.7 pixels per inch
constexpr uint32_t ResolutionDenominator = 10;
constexpr uint16_t TiffMagic = 42;
constexpr uint32_t HeaderSize = 8;
constexpr uint32_t RationalSize = 8;
constexpr uint32_t BitsPerSampleSize = 6; // three SHORTs
constexpr uint32_t IfdEntrySize = 12;
constexpr uint16_t RgbBitsPerSample = 8;
constexpr uint32_t ColorMapScale = 257; // 8-bit component to 0..65535

// The data blocks between the header and the directory.
enum class TBlock { ColorMap, XResolution, YResolution, BitsPerSample, Software, Pixels };

// Each layout's blocks in file order: bilevel puts the pixels first, palette
// the colour map first and the pixels after the fixed blocks, RGB the fixed
// blocks first. Offsets are planned and the blocks written from these lists
// alone, so the two cannot disagree on the order.
constexpr std::array BilevelBlocks{TBlock::Pixels, TBlock::XResolution, TBlock::YResolution,
                                   TBlock::Software};
constexpr std::array PaletteBlocks{TBlock::ColorMap, TBlock::XResolution, TBlock::YResolution,
                                   TBlock::Software, TBlock::Pixels};
constexpr std::array RgbBlocks{TBlock::XResolution, TBlock::YResolution, TBlock::BitsPerSample,
                               TBlock::Software, TBlock::Pixels};

std::span<const TBlock> BlocksOf(TLayout layout) {
    switch (layout) {
    case TLayout::Bilevel:
        return BilevelBlocks;
    case TLayout::Palette:
        return PaletteBlocks;
    default:
        return RgbBlocks;
    }
}

uint32_t Offset(uint64_t value) {
    if (value > UINT32_MAX) throw plat::EOutOfMemory("Image too large for TIFF");
    return static_cast<uint32_t>(value);
}

// Where every block of one image goes, planned before anything is written.
struct TPlan {
    uint32_t rowBytes = 0;
    uint32_t pixelBytes = 0;
    std::array<uint32_t, 6> at{}; // by TBlock
    uint32_t ifd = 0;

    uint32_t operator[](TBlock block) const { return at[static_cast<size_t>(block)]; }
};

uint32_t RowBytes(const TTiffImage& image) {
    const uint64_t w = static_cast<uint64_t>(image.width);
    return Offset(image.layout == TLayout::Rgb ? w * 3 : (w * image.bits + 7) / 8);
}

uint64_t SizeOf(const TTiffImage& image, const TPlan& plan, TBlock block) {
    switch (block) {
    case TBlock::ColorMap:
        return 6u << image.bits; // three SHORTs an entry
    case TBlock::XResolution:
    case TBlock::YResolution:
        return RationalSize;
    case TBlock::BitsPerSample:
        return BitsPerSampleSize;
    case TBlock::Software:
        return sizeof Software;
    case TBlock::Pixels:
        return plan.pixelBytes;
    }
    return 0;
}

TPlan PlanBlocks(const TTiffImage& image) {
    TPlan plan;
    plan.rowBytes = RowBytes(image);
    plan.pixelBytes = Offset(uint64_t(plan.rowBytes) * static_cast<uint64_t>(image.height));
    uint64_t pos = HeaderSize;
    for (const TBlock block : BlocksOf(image.layout)) {
        plan.at[static_cast<size_t>(block)] = Offset(pos);
        pos += SizeOf(image, plan, block);
    }
    plan.ifd = Offset(pos);
    return plan;
}

// The directory for every layout; which optional entries appear and what
// BitsPerSample and PhotometricInterpretation hold depend on the layout.
std::vector<TIfdEntry> Directory(const TTiffImage& image, const TPlan& plan) {
    const bool rgb = image.layout == TLayout::Rgb;
    const bool palette = image.layout == TLayout::Palette;
    // A SHORT holds sizes up to 65535; wider images need LONG, which every
    // reader accepts for these two tags.
    const uint16_t sizeType = image.width > 0xFFFF || image.height > 0xFFFF ? ttLong : ttShort;
    const uint32_t w = static_cast<uint32_t>(image.width);
    const uint32_t h = static_cast<uint32_t>(image.height);

    std::vector<TIfdEntry> e;
    e.push_back({tagNewSubfileType, ttLong, 1, 0});
    e.push_back({tagImageWidth, sizeType, 1, w});
    e.push_back({tagImageLength, sizeType, 1, h});
    if (rgb)
        e.push_back({tagBitsPerSample, ttShort, 3, plan[TBlock::BitsPerSample]});
    else
        e.push_back({tagBitsPerSample, ttShort, 1, static_cast<uint32_t>(image.bits)});
    e.push_back({tagCompression, ttShort, 1, NoCompression});
    e.push_back({tagPhotometricInterpretation, ttShort, 1, image.photometric});
    e.push_back({tagStripOffsets, ttLong, 1, plan[TBlock::Pixels]});
    e.push_back({tagSamplesPerPixel, ttShort, 1, rgb ? 3u : 1u});
    e.push_back({tagRowsPerStrip, ttLong, 1, h});
    e.push_back({tagStripByteCounts, ttLong, 1, plan.pixelBytes});
    e.push_back({tagXResolution, ttRational, 1, plan[TBlock::XResolution]});
    e.push_back({tagYResolution, ttRational, 1, plan[TBlock::YResolution]});
    if (rgb) e.push_back({tagPlanarConfiguration, ttShort, 1, PlanarChunky});
    e.push_back({tagResolutionUnit, ttShort, 1, ResolutionInch});
    e.push_back({tagSoftware, ttAscii, sizeof Software, plan[TBlock::Software]});
    if (palette) e.push_back({tagColorMap, ttShort, 3u << image.bits, plan[TBlock::ColorMap]});
    return e;
}

void WriteRows(TTiffOut& out, const TTiffImage& image, uint32_t rowBytes) {
    // The bits after a row's last pixel are padding that nothing in the bitmap
    // sets: they go out as zeros, so the file depends on the picture alone.
    const uint32_t usedBits =
        static_cast<uint32_t>(image.width) * static_cast<uint32_t>(image.bits) % 8;
    const uint8_t lastMask = usedBits ? static_cast<uint8_t>(0xFF << (8 - usedBits)) : 0xFF;
    std::vector<uint8_t> scratch(std::max<size_t>(rowBytes, 1));
    for (int32_t r = 0; r < image.height; ++r) {
        const uint8_t* row = image.indexed->Row(r, scratch.data());
        if (lastMask == 0xFF || rowBytes == 0) {
            out.Bytes(row, rowBytes);
            continue;
        }
        out.Bytes(row, rowBytes - 1);
        const uint8_t last = row[rowBytes - 1] & lastMask;
        out.Bytes(&last, 1);
    }
}

// Rows top first, each pixel turned from blue, green, red (3 or 4 bytes apart
// in the bitmap) to red, green, blue, packed 3 bytes a pixel.
void WriteRgbRows(TTiffOut& out, const TTiffImage& image) {
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    for (int32_t r = 0; r < image.height; ++r) {
        uint8_t* into = out.Reserve(rowBytes);
        const uint8_t* row = image.rgb->RowInto(r, into);
        if (row != into) std::memcpy(into, row, rowBytes);
    }
}

// The colour map: all reds, then all greens, then all blues. A TIFF colour
// map runs from 0 to 65535, so a component c is c × 257 (c in both bytes):
// 255 is full intensity, and readers that take only the high byte see c.
void WriteColorMap(TTiffOut& out, const TTiffImage& image) {
    const int entries = 1 << image.bits;
    for (int component : {2, 1, 0})
        for (int i = 0; i < entries; ++i)
            out.U16(TableColor(image, i)[static_cast<size_t>(component)] * ColorMapScale);
}

void WriteBlock(TTiffOut& out, const TTiffImage& image, const TPlan& plan, TBlock block) {
    switch (block) {
    case TBlock::ColorMap:
        WriteColorMap(out, image);
        break;
    case TBlock::XResolution:
    case TBlock::YResolution:
        out.U32(ResolutionNumerator);
        out.U32(ResolutionDenominator);
        break;
    case TBlock::BitsPerSample:
        for (int i = 0; i < 3; ++i)
            out.U16(RgbBitsPerSample);
        break;
    case TBlock::Software:
        out.Bytes(Software, sizeof Software);
        break;
    case TBlock::Pixels:
        if (image.layout == TLayout::Rgb)
            WriteRgbRows(out, image);
        else
            WriteRows(out, image, plan.rowBytes);
        break;
    }
}

// Every offset in the file was planned before the first byte; a block that
// does not start where its offset says would make a file that reads as
// garbage, so it stops the save instead.
void ExpectAt(const TTiffOut& out, uint32_t planned) {
    if (out.Written() != planned)
        throw std::logic_error("TIFF block written off its planned offset");
}

void WriteImage(plat::TStream& stream, const TTiffImage& image) {
    const TPlan plan = PlanBlocks(image);
    const std::vector<TIfdEntry> directory = Directory(image, plan);
    Offset(plan.ifd + 2 + IfdEntrySize * directory.size() + 4); // the end of the file, too

    TTiffOut out(stream);
    out.Bytes("II", 2);
    out.U16(TiffMagic);
    out.U32(plan.ifd);
    for (const TBlock block : BlocksOf(image.layout)) {
        ExpectAt(out, plan[block]);
        WriteBlock(out, image, plan, block);
    }
    ExpectAt(out, plan.ifd);
    out.U16(static_cast<uint32_t>(directory.size()));
    for (const TIfdEntry& e : directory) {
        out.U16(e.tag);
        out.U16(e.type);
        out.U32(e.count);
        out.U32(e.value);
    }
    out.U32(0); // no next directory
    out.Flush();
}

} // namespace

void WriteTiff(plat::TStream& stream, const plat::TBitmap* bitmap) {
    plat::TBitmapRows rows = BitmapRows(bitmap);
    WriteImage(stream, PrepareImage(rows));
}

namespace {

void SaveImage(const std::string& fileName, const TTiffImage& image) {
    plat::TFileReplacement output(fileName);
    {
        plat::TFileStream file(output.Path(), plat::fmCreate, fileName);
        WriteImage(file, image);
    }
    output.Commit();
}

} // namespace

void SaveTiffFile(const std::string& fileName, const plat::TBitmap* bitmap) {
    plat::TBitmapRows rows = BitmapRows(bitmap);
    SaveTiffRows(fileName, rows);
}

void SaveTiffRows(const std::string& fileName, plat::IRowSource& rows) {
    SaveImage(fileName, PrepareImage(rows));
}

} // namespace kv

#include "imagelib/MetafileRecords.h"

#include "imagelib/BufStream.h"
#include "platform/core/CheckedSize.h"
#include "platform/core/DeviceContext.h"
#include "platform/core/Dib.h"

#include <cstring>
#include <limits>
#include <vector>

namespace kv {

namespace {

// Little-endian record fields collected before they go to the stream.
class TRecordBytes {
public:
    void U16(uint32_t v) {
        bytes_.push_back(uint8_t(v));
        bytes_.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    int32_t Size() const { return int32_t(bytes_.size()); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    void WriteTo(TBaseStream& out) const { out.Write(bytes_.data(), Size()); }

private:
    std::vector<uint8_t> bytes_;
};

[[noreturn]] void TooLarge() {
    throw ELinearBitmap("Invalid bitmap size");
}

int32_t Checked(std::optional<int32_t> v) {
    if (!v) TooLarge();
    return *v;
}

// The device-independent form of a picture as StretchDrawDC describes it:
// 8 bits with its palette (pf8bit) or the grey ramp (pf16bit, high bytes),
// 24 or 32 bits otherwise; rows padded to 4 bytes. Without allow32, pf32bit
// pictures are given as 24 bits.
struct TDibForm {
    plat::BITMAPINFOHEADER header;
    std::vector<plat::RGBQUAD> colors;
    int32_t stride = 0;
    int32_t imageSize = 0;
    int32_t InfoSize() const { return int32_t(sizeof header + 4 * colors.size()); }
};

TDibForm DescribeDib(const TLinearBitmap& bitmap, bool topDown, bool allow32) {
    TDibForm dib;
    dib.header.biWidth = bitmap.Width;
    dib.header.biHeight = topDown ? -bitmap.Height : bitmap.Height;
    const uint8_t* triplets = nullptr;
    switch (bitmap.PixelFormat) {
    case plat::pf8bit:
        dib.header.biBitCount = 8;
        triplets = bitmap.Palette;
        break;
    case plat::pf16bit:
        dib.header.biBitCount = 8;
        triplets = GrayPalette;
        break;
    case plat::pf24bit:
        dib.header.biBitCount = 24;
        break;
    case plat::pf32bit:
        dib.header.biBitCount = allow32 ? 32 : 24;
        break;
    default:
        throw plat::Exception("Unsupported pixel format");
    }
    if (triplets) {
        // Said outright for the grey table too: 0 ("as many as the bits
        // allow") is misread by some readers (libwmf shows the wrong greys).
        dib.header.biClrUsed = dib.header.biClrImportant = 256;
        dib.colors.resize(256);
        for (int i = 0; i < 256; ++i) {
            dib.colors[i].rgbBlue = triplets[3 * i];
            dib.colors[i].rgbGreen = triplets[3 * i + 1];
            dib.colors[i].rgbRed = triplets[3 * i + 2];
        }
    }
    const int64_t rowBytes = int64_t(bitmap.Width) * (dib.header.biBitCount / 8);
    dib.stride = Checked(plat::CheckedMul((rowBytes + 3) / 4, 4));
    dib.imageSize = Checked(plat::CheckedMul(dib.stride, bitmap.Height));
    dib.header.biSizeImage = uint32_t(dib.imageSize);
    return dib;
}

void WriteDibInfo(TBaseStream& out, const TDibForm& dib) {
    out.Write(&dib.header, int32_t(sizeof dib.header));
    if (!dib.colors.empty()) out.Write(dib.colors.data(), int32_t(4 * dib.colors.size()));
}

// The rows in the order the header gives, each padded with zeros.
void WriteDibRows(TBaseStream& out, const TLinearBitmap& bitmap, const TDibForm& dib) {
    std::vector<uint8_t> row(size_t(dib.stride), 0);
    const bool topDown = dib.header.biHeight < 0;
    for (int32_t i = 0; i < bitmap.Height; ++i) {
        const uint8_t* src = bitmap.RowPointer(topDown ? i : bitmap.Height - 1 - i);
        if (bitmap.PixelFormat == plat::pf16bit) {
            for (int32_t x = 0; x < bitmap.Width; ++x)
                row[x] = src[2 * x + 1];
        } else if (bitmap.PixelFormat == plat::pf32bit && dib.header.biBitCount == 24) {
            for (int32_t x = 0; x < bitmap.Width; ++x)
                std::memcpy(&row[3 * x], src + 4 * x, 3);
        } else {
            std::memcpy(row.data(), src, size_t(bitmap.Width) * (dib.header.biBitCount / 8));
        }
        out.Write(row.data(), dib.stride);
    }
}

// ---- enhanced metafile

constexpr uint32_t EMR_HEADER = 1;
constexpr uint32_t EMR_EOF = 14;
constexpr uint32_t EMR_SETSTRETCHBLTMODE = 21;
constexpr uint32_t EMR_STRETCHDIBITS = 81;
constexpr uint32_t EnhMetaSignature = 0x464D4520; // " EMF"
constexpr uint32_t EnhMetaVersion = 0x00010000;
constexpr int32_t EmfHeaderSize = 108; // the base header and both extensions
constexpr int32_t EmfStretchModeSize = 12;
constexpr int32_t EmfStretchDibFixedSize = 80;
constexpr int32_t EmfEofSize = 20;

void Rect(TRecordBytes& r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    r.I32(left);
    r.I32(top);
    r.I32(right);
    r.I32(bottom);
}

void EmfStretchMode(TRecordBytes& r) {
    r.U32(EMR_SETSTRETCHBLTMODE);
    r.U32(EmfStretchModeSize);
    r.U32(plat::COLORONCOLOR);
}

// ---- Windows metafile

constexpr uint32_t PlaceableKey = 0x9AC6CDD7;
constexpr int32_t PlaceableHeaderSize = 22;
constexpr uint16_t META_EOF = 0x0000;
constexpr uint16_t META_SETMAPMODE = 0x0103;
constexpr uint16_t META_SETSTRETCHBLTMODE = 0x0107;
constexpr uint16_t META_SETWINDOWORG = 0x020B;
constexpr uint16_t META_SETWINDOWEXT = 0x020C;
constexpr uint16_t META_STRETCHDIB = 0x0F43;
constexpr uint16_t MM_ANISOTROPIC = 8;
constexpr int32_t MaxCoordinate = 32767; // records and header hold signed 16-bit values

// A record of fixed 16-bit parameters (given in file order).
void MetaRecord(TRecordBytes& r, uint16_t function, std::initializer_list<int32_t> params) {
    r.U32(uint32_t(3 + params.size()));
    r.U16(function);
    for (int32_t p : params)
        r.U16(uint32_t(p) & 0xFFFF);
}

} // namespace

TMetafileGeometry MetafileGeometry(int32_t width, int32_t height, int32_t deviceWidth,
                                   int32_t deviceHeight, int32_t deviceWidthMM,
                                   int32_t deviceHeightMM) {
    if (deviceWidth <= 0 || deviceHeight <= 0 || deviceWidthMM <= 0 || deviceHeightMM <= 0) {
        // Exactly 96 pixels per inch in whole millimetres.
        deviceWidth = 1920;
        deviceHeight = 960;
        deviceWidthMM = 508;
        deviceHeightMM = 254;
    }
    TMetafileGeometry g;
    g.Width = width;
    g.Height = height;
    g.DeviceWidth = deviceWidth;
    g.DeviceHeight = deviceHeight;
    g.DeviceWidthMM = deviceWidthMM;
    g.DeviceHeightMM = deviceHeightMM;
    const int64_t fw = int64_t(width) * (int64_t(deviceWidthMM) * 100) / deviceWidth;
    const int64_t fh = int64_t(height) * (int64_t(deviceHeightMM) * 100) / deviceHeight;
    if (fw > std::numeric_limits<int32_t>::max() || fh > std::numeric_limits<int32_t>::max())
        TooLarge();
    g.FrameWidth = int32_t(fw);
    g.FrameHeight = int32_t(fh);
    return g;
}

int32_t PlaceableExtent(int32_t frameSide) {
    // Rounded, not truncated: truncating both this and the frame would make
    // most pictures a unit narrower than they are, and a one-pixel picture
    // empty.
    return int32_t((int64_t(frameSide) * PlaceableUnitsPerInch + 1270) / 2540);
}

void WriteEnhancedMetafile(TBaseStream& stream, const TLinearBitmap& bitmap,
                           const TMetafileGeometry& g) {
    const TDibForm dib = DescribeDib(bitmap, true, true);
    const int32_t drawingSize =
        Checked(plat::CheckedAdd(EmfStretchDibFixedSize + dib.InfoSize(), dib.imageSize));
    const int32_t fileSize =
        Checked(plat::CheckedAdd(drawingSize, EmfHeaderSize + 2 * EmfStretchModeSize + EmfEofSize));

    TRecordBytes head;
    head.U32(EMR_HEADER);
    head.U32(EmfHeaderSize);
    // Bounds in device pixels, right and bottom one past the picture like the
    // frame: readers that size the picture from the bounds (emf2svg...) would
    // otherwise lose the last column and row, and find a 1 × 1 picture empty.
    Rect(head, 0, 0, g.Width, g.Height);
    Rect(head, 0, 0, g.FrameWidth, g.FrameHeight);
    head.U32(EnhMetaSignature);
    head.U32(EnhMetaVersion);
    head.U32(uint32_t(fileSize));
    head.U32(5); // records: header, two stretch modes, drawing, end
    head.U16(1); // handles: the reserved entry 0 only
    head.U16(0);
    head.U32(0); // no description
    head.U32(0);
    head.U32(0); // no palette entries
    head.I32(g.DeviceWidth);
    head.I32(g.DeviceHeight);
    head.I32(g.DeviceWidthMM);
    head.I32(g.DeviceHeightMM);
    head.U32(0); // no pixel format
    head.U32(0);
    head.U32(0); // not OpenGL
    head.I32(g.DeviceWidthMM * 1000);
    head.I32(g.DeviceHeightMM * 1000);
    // The handler sets the stretch mode, and the drawing sets it again.
    EmfStretchMode(head);
    EmfStretchMode(head);

    TRecordBytes draw;
    draw.U32(EMR_STRETCHDIBITS);
    draw.U32(uint32_t(drawingSize));
    Rect(draw, 0, 0, g.Width, g.Height);
    draw.I32(0); // destination x, y
    draw.I32(0);
    draw.I32(0); // source x, y, width, height: the whole bitmap
    draw.I32(0);
    draw.I32(bitmap.Width);
    draw.I32(bitmap.Height);
    draw.U32(EmfStretchDibFixedSize);                            // bitmap info offset
    draw.U32(uint32_t(dib.InfoSize()));                          // and size
    draw.U32(uint32_t(EmfStretchDibFixedSize + dib.InfoSize())); // bits offset
    draw.U32(uint32_t(dib.imageSize));                           // and size
    draw.U32(plat::DIB_RGB_COLORS);
    draw.U32(plat::SRCCOPY);
    draw.I32(g.Width); // destination width, height
    draw.I32(g.Height);

    TRecordBytes tail;
    tail.U32(EMR_EOF);
    tail.U32(EmfEofSize);
    tail.U32(0);  // no palette entries
    tail.U32(16); // where they would start
    tail.U32(EmfEofSize);

    TBufferedStream out(0, &stream, -1);
    head.WriteTo(out);
    draw.WriteTo(out);
    WriteDibInfo(out, dib);
    WriteDibRows(out, bitmap, dib);
    tail.WriteTo(out);
    out.Flush();
}

void WritePlaceableMetafile(TBaseStream& stream, const TLinearBitmap& bitmap,
                            const TMetafileGeometry& g) {
    const int32_t right = PlaceableExtent(g.FrameWidth);
    const int32_t bottom = PlaceableExtent(g.FrameHeight);
    // The frame is the picture's size at the screen's resolution, so a side
    // past the limit either way is the picture being too wide or high.
    if (g.Width > MaxCoordinate || right > MaxCoordinate)
        throw ELinearBitmap("WMF pictures are at most 32767 pixels wide");
    if (g.Height > MaxCoordinate || bottom > MaxCoordinate)
        throw ELinearBitmap("WMF pictures are at most 32767 pixels high");
    // 24 bits for pf32bit: libwmf, and readers like it, take the fourth byte
    // for opacity, and a capture's fourth byte is 0.
    const TDibForm dib = DescribeDib(bitmap, false, false);
    constexpr int32_t StretchDibFixedWords = 14;
    const int32_t drawingBytes =
        Checked(plat::CheckedAdd(StretchDibFixedWords * 2 + dib.InfoSize(), dib.imageSize));
    const int32_t drawingWords = drawingBytes / 2; // DIB parts are multiples of 4 bytes

    TRecordBytes place;
    place.U32(PlaceableKey);
    place.U16(0); // handle
    place.U16(0); // left
    place.U16(0); // top
    place.U16(uint32_t(right));
    place.U16(uint32_t(bottom));
    place.U16(PlaceableUnitsPerInch);
    place.U32(0); // reserved
    uint16_t checksum = 0;
    for (int i = 0; i < (PlaceableHeaderSize - 2) / 2; ++i) // every word before the checksum
        checksum ^= uint16_t(place.Bytes()[2 * i] | (place.Bytes()[2 * i + 1] << 8));
    place.U16(checksum);

    TRecordBytes records;
    MetaRecord(records, META_SETMAPMODE, {MM_ANISOTROPIC});
    MetaRecord(records, META_SETWINDOWORG, {0, 0}); // y, x
    MetaRecord(records, META_SETWINDOWEXT, {g.Height, g.Width});
    MetaRecord(records, META_SETSTRETCHBLTMODE, {plat::COLORONCOLOR});
    MetaRecord(records, META_SETSTRETCHBLTMODE, {plat::COLORONCOLOR});

    TRecordBytes draw;
    draw.U32(uint32_t(drawingWords));
    draw.U16(META_STRETCHDIB);
    draw.U32(plat::SRCCOPY);
    draw.U16(plat::DIB_RGB_COLORS);
    draw.U16(uint32_t(bitmap.Height)); // source height, width, y, x
    draw.U16(uint32_t(bitmap.Width));
    draw.U16(0);
    draw.U16(0);
    draw.U16(uint32_t(g.Height)); // destination height, width, y, x
    draw.U16(uint32_t(g.Width));
    draw.U16(0);
    draw.U16(0);

    TRecordBytes eof;
    MetaRecord(eof, META_EOF, {});

    constexpr int32_t MetaHeaderWords = 9;
    const int32_t totalWords = Checked(
        plat::CheckedAdd(MetaHeaderWords + records.Size() / 2 + eof.Size() / 2, drawingWords));
    TRecordBytes meta;
    meta.U16(1); // in memory
    meta.U16(MetaHeaderWords);
    meta.U16(0x0300);
    meta.U32(uint32_t(totalWords));
    meta.U16(0);                      // no objects
    meta.U32(uint32_t(drawingWords)); // the largest record
    meta.U16(0);

    TBufferedStream out(0, &stream, -1);
    place.WriteTo(out);
    meta.WriteTo(out);
    records.WriteTo(out);
    draw.WriteTo(out);
    WriteDibInfo(out, dib);
    WriteDibRows(out, bitmap, dib);
    eof.WriteTo(out);
    out.Flush();
}

} // namespace kv

/*
 * Holds a picture as rows of 8-, 16-, 24- or 32-bit pixels in one owned buffer, with a 256-entry
 * B, G, R palette for 8-bit pictures. It converts between those formats, resizes the canvas, draws
 * stretched onto a device context, and copies pixels to and from platform bitmaps and graphics.
 * Data and Palette are raw views of the owned buffers data_ and palette_, kept in step by SetData
 * and SetPalette. Width, Height, PixelSize, BytesPerLine, Size and Present describe those buffers
 * and are rewritten together by Allocate, Adopt, TakeOver and Release. Loading and saving by file
 * or stream pick a handler from BitmapLoaders by the upper-case extension.
 */
#include "imagelib/LinearBitmap.h"

#include "imagelib/BitmapLoaders.h"
#include "platform/core/ChannelOrder.h"
#include "platform/core/CheckedSize.h"
#include "platform/core/LargePages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace kv {

namespace {
// Built once at start-up and only read afterwards.
const std::array<uint8_t, 768> grayRamp = [] {
    // Entry i holds three copies of i, so a palette index equals its grey level; IsGrayScale and
    // the imports compare against or copy these 768 bytes.
    std::array<uint8_t, 768> ramp{};
    for (int i = 0; i < 256; ++i)
        ramp[3 * i] = ramp[3 * i + 1] = ramp[3 * i + 2] = uint8_t(i);
    return ramp;
}();

// A buffer of bytes whose contents are undefined until written.
std::unique_ptr<uint8_t[]> NewBuffer(int32_t bytes) {
    // Allocation uses nothrow new so that a failure surfaces as EOutOfMemory; callers pass sizes
    // from DataBytes or PaletteBytes.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(bytes)]);
    if (!buffer) throw plat::EOutOfMemory("Out of memory");
    plat::AdviseLargePages(buffer.get(), size_t(bytes));
    return buffer;
}

// 256 entries of three bytes each, in B, G, R order.
constexpr int32_t PaletteBytes = 768;

int32_t PixelSizeOf(TPixelFormat format) {
    switch (format) {
    case plat::pf8bit:
        return 1;
    case plat::pf16bit:
        return 2;
    case plat::pf24bit:
        return 3;
    case plat::pf32bit:
        return 4;
    default:
        // A size of 0 marks an unsupported format; Allocate throws on it.
        return 0;
    }
}

// Data holds Size + 1 bytes: the 24 -> 32 bit conversion reads each pixel as a
// 32-bit word, the last one reaching one byte past the pixels.
int32_t DataBytes(int64_t bytesPerLine, int64_t height) {
    // An empty result from either check becomes "Invalid bitmap size"; e.g. 4000 bytes per line by
    // 3000 rows gives 12000001 bytes.
    const auto size = plat::CheckedMul(bytesPerLine, height);
    const auto withSlack = size ? plat::CheckedAdd(*size, 1) : std::nullopt;
    if (!withSlack) throw ELinearBitmap("Invalid bitmap size");
    return *withSlack;
}

// The fixed 3-3-2 palette: red in the top three bits, green in the next three,
// blue in the low two.
void Fill332Palette(uint8_t* palette) {
    for (int i = 0; i < 256; ++i) {
        // A 3-bit level L maps to round(L*255/7); e.g. level 3 gives (1530+7)/14 = 109. Byte 2 is
        // red and byte 1 is green, matching the B, G, R palette order.
        palette[3 * i + 2] = uint8_t((((i >> 5) & 7) * 255 * 2 + 7) / 14);
        palette[3 * i + 1] = uint8_t((((i >> 2) & 7) * 255 * 2 + 7) / 14);
        // The two blue bits give 0, 85, 170 or 255.
        palette[3 * i + 0] = uint8_t((i & 3) * 85);
    }
}
} // namespace

const uint8_t* const GrayPalette = grayRamp.data();

TLinearBitmap::TLinearBitmap() = default;

TLinearBitmap::TLinearBitmap(const plat::TObject& source) {
    Assign(source);
}

TLinearBitmap::~TLinearBitmap() = default;

// Data always equals data_.get(), so code that reads the raw pointer sees the owned buffer.
void TLinearBitmap::SetData(TBuffer buffer) noexcept {
    data_ = std::move(buffer);
    Data = data_.get();
}

void TLinearBitmap::SetPalette(TBuffer buffer) noexcept {
    palette_ = std::move(buffer);
    Palette = palette_.get();
}

// Leaves a default, absent picture with no pixel or palette buffer.
void TLinearBitmap::Release() {
    SetData(nullptr);
    SetPalette(nullptr);
    Present = false;
    Width = Height = Size = PixelSize = BytesPerLine = 0;
    PixelFormat = plat::pfCustom;
}

void TLinearBitmap::Allocate(int32_t width, int32_t height, TPixelFormat format) {
    // Asking for the current shape and format returns at once, so the pixels and palette are kept
    // rather than cleared.
    if (Present && width == Width && height == Height && format == PixelFormat) return;
    const int32_t pixelSize = PixelSizeOf(format);
    // Every check comes before any field changes, so a throw leaves the old picture intact.
    if (pixelSize == 0) throw ELinearBitmap("Unsupported pixel format");
    if (width < 1 || height < 1) throw ELinearBitmap("Invalid bitmap size");
    const auto bytesPerLine = plat::CheckedMul(width, pixelSize);
    if (!bytesPerLine) throw ELinearBitmap("Invalid bitmap size");
    const int32_t dataBytes = DataBytes(*bytesPerLine, height);

    // The old pixels are freed and Present is cleared before the new buffer is requested, so if
    // NewBuffer throws the object reports no picture instead of pointing at freed memory.
    SetData(nullptr);
    Present = false;
    Width = width;
    Height = height;
    if (format == plat::pf8bit) {
        // An existing palette is kept; a new one starts all zero, which makes every index black
        // until it is filled.
        if (!Palette) {
            TBuffer palette = NewBuffer(PaletteBytes);
            std::memset(palette.get(), 0, PaletteBytes);
            SetPalette(std::move(palette));
        }
    } else {
        SetPalette(nullptr);
    }
    PixelSize = pixelSize;
    BytesPerLine = *bytesPerLine;
    PixelFormat = format;
    // Size excludes the one slack byte that DataBytes adds.
    Size = dataBytes - 1;
    SetData(NewBuffer(dataBytes));
    Present = true;
}

void TLinearBitmap::PackRows() {
    // Rows that are already packed return at once; otherwise each row is copied without its
    // padding, e.g. 10 pixels of 3 bytes in 32-byte lines become 30-byte rows.
    if (!Present || BytesPerLine == Width * PixelSize) return;
    const int32_t packed = Width * PixelSize;
    TBuffer data = NewBuffer(DataBytes(packed, Height));
    for (int32_t r = 0; r < Height; ++r)
        std::memcpy(data.get() + intptr_t(r) * packed, RowPointer(r), size_t(packed));
    SetData(std::move(data));
    BytesPerLine = packed;
    Size = packed * Height;
}

// Our buffers are freed first. The other bitmap loses its buffers and Present but keeps its Width,
// Height and other numbers.
void TLinearBitmap::TakeOver(TLinearBitmap& other) {
    Release();
    Width = other.Width;
    Height = other.Height;
    PixelFormat = other.PixelFormat;
    BytesPerLine = other.BytesPerLine;
    PixelSize = other.PixelSize;
    Size = other.Size;
    Present = other.Present;
    SetData(std::move(other.data_));
    SetPalette(std::move(other.palette_));
    other.Data = nullptr;
    other.Palette = nullptr;
    other.Present = false;
}

void TLinearBitmap::Fill(uint8_t value) {
    if (Data) std::memset(Data, value, size_t(Size));
}

void TLinearBitmap::FillColor(plat::TColor color) {
    // Colour 0 is all-zero bytes in every format, so a plain fill is enough.
    if (color == 0) {
        Fill(0);
        return;
    }
    const uint8_t r = plat::GetRValue(color), g = plat::GetGValue(color),
                  b = plat::GetBValue(color);
    if (PixelFormat == plat::pf24bit) {
        for (int32_t y = 0; y < Height; ++y) {
            uint8_t* p = RowPointer(y);
            for (int32_t x = 0; x < Width; ++x, p += 3) {
                p[0] = b;
                p[1] = g;
                p[2] = r;
            }
        }
        return;
    }
    // Every other format gets the byte (2R+3G+B+3)/6, e.g. pure red 255 gives 513/6 = 85. That
    // byte lands in every byte of pf16bit and pf32bit pixels and is a palette index for pf8bit.
    Fill(uint8_t((2 * r + 3 * g + b + 3) / 6));
}

bool TLinearBitmap::IsGrayScale() const {
    if (!Present) return false;
    switch (PixelFormat) {
    case plat::pf8bit:
        // Only an exact byte match with the ramp counts as grey.
        return std::memcmp(Palette, GrayPalette, 768) == 0;
    case plat::pf16bit:
        return true;
    case plat::pf24bit:
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* p = RowPointer(y);
            for (int32_t x = 0; x < Width; ++x, p += 3)
                if (p[0] != p[1] || p[1] != p[2]) return false;
        }
        return true;
    // pf32bit and unknown formats report false without scanning.
    default:
        return false;
    }
}

void TLinearBitmap::ConvertTo(TPixelFormat format) {
    if (!Present || PixelFormat == format) return;
    const int32_t count = Width * Height; // fits: Size does
    switch (format) {
    case plat::pf8bit: {
        // pf32bit goes through pf24bit first, so the reduction below reads only 3-byte pixels.
        if (PixelFormat == plat::pf32bit) ConvertTo(plat::pf24bit);
        TBuffer data = NewBuffer(DataBytes(Width, Height));
        TBuffer palette = NewBuffer(PaletteBytes);
        if (PixelFormat == plat::pf24bit) {
            const uint8_t* s = Data;
            for (int32_t i = 0; i < count; ++i, s += 3)
                data[i] = uint8_t((s[2] & 0xE0) | (((s[1] >> 5) & 7) << 2) | (s[0] >> 6));
            Fill332Palette(palette.get());
        } else { // pf16bit: the high byte is the grey level
            for (int32_t i = 0; i < count; ++i)
                data[i] = Data[2 * i + 1];
            std::memcpy(palette.get(), GrayPalette, PaletteBytes);
        }
        // Adopt swaps in the buffers only after they are filled, so a failed allocation leaves the
        // picture in its last finished format.
        Adopt(std::move(data), std::move(palette), format);
        return;
    }
    case plat::pf24bit: {
        TBuffer data = NewBuffer(DataBytes(int64_t(Width) * 3, Height));
        uint8_t* d = data.get();
        if (PixelFormat == plat::pf8bit) {
            for (int32_t i = 0; i < count; ++i, d += 3)
                std::memcpy(d, Palette + 3 * Data[i], 3);
        } else if (PixelFormat == plat::pf16bit) {
            for (int32_t i = 0; i < count; ++i, d += 3)
                d[0] = d[1] = d[2] = Data[2 * i + 1];
        } else {
            // pf32bit keeps the first three bytes of each pixel and drops the fourth.
            for (int32_t i = 0; i < count; ++i, d += 3)
                std::memcpy(d, Data + 4 * intptr_t(i), 3);
        }
        Adopt(std::move(data), nullptr, format);
        return;
    }
    case plat::pf32bit: {
        // pf8bit and pf16bit are first expanded to pf24bit, then padded to four bytes.
        if (PixelFormat != plat::pf24bit) ConvertTo(plat::pf24bit);
        TBuffer data = NewBuffer(DataBytes(int64_t(Width) * 4, Height));
        const uint8_t* s = Data;
        uint8_t* d = data.get();
        for (int32_t i = 0; i < count; ++i, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            // The fourth byte of each new pixel is always 0.
            d[3] = 0;
        }
        Adopt(std::move(data), nullptr, format);
        return;
    }
    default:
        throw ELinearBitmap("Unsupported pixel format");
    }
}

// Adopt sets the rows as packed (BytesPerLine = Width*PixelSize), matching how every conversion
// above writes its buffers.
void TLinearBitmap::Adopt(TBuffer data, TBuffer palette, TPixelFormat format) noexcept {
    SetData(std::move(data));
    SetPalette(std::move(palette));
    PixelFormat = format;
    PixelSize = PixelSizeOf(format);
    BytesPerLine = Width * PixelSize;
    Size = BytesPerLine * Height;
}

void TLinearBitmap::ResizeCanvas(int32_t width, int32_t height, plat::TColor color,
                                 int32_t rowOffset, int32_t columnOffset) {
    // A side of zero or less empties the picture instead of throwing.
    if (width <= 0 || height <= 0) {
        Release();
        return;
    }
    TLinearBitmap canvas;
    // With no picture, the canvas is 8-bit with the grey ramp, so the weighted grey byte from
    // FillColor shows as that grey.
    if (!Present) {
        canvas.Allocate(width, height, plat::pf8bit);
        std::memcpy(canvas.Palette, GrayPalette, 768);
        canvas.FillColor(color);
        TakeOver(canvas);
        return;
    }
    canvas.Allocate(width, height, PixelFormat);
    if (PixelFormat == plat::pf8bit) std::memcpy(canvas.Palette, Palette, 768);
    // The canvas is filled first, so any area the old picture does not cover keeps the colour.
    canvas.FillColor(color);
    // Only the overlap of the old picture, placed at the offset, is copied.
    const int64_t firstCol = std::max<int64_t>(0, -int64_t(columnOffset));
    const int64_t lastCol = std::min<int64_t>(Width, int64_t(width) - columnOffset);
    if (firstCol < lastCol) {
        const size_t bytes = size_t(lastCol - firstCol) * size_t(PixelSize);
        for (int32_t r = 0; r < Height; ++r) {
            // Rows that land outside 0 to height-1 are skipped, one at a time.
            const int64_t target = int64_t(r) + rowOffset;
            if (target < 0 || target >= height) continue;
            std::memcpy(canvas.RowPointer(int32_t(target)) + (firstCol + columnOffset) * PixelSize,
                        RowPointer(r) + firstCol * PixelSize, bytes);
        }
    }
    TakeOver(canvas);
}

void TLinearBitmap::StretchDrawDC(plat::HDC dc, const plat::TRect& rect, bool smooth) const {
    if (smooth) {
        // The brush origin is kept across the mode change. If HALFTONE returns 0, COLORONCOLOR is
        // used instead.
        const plat::TPoint origin = dc->BrushOrigin;
        if (plat::SetStretchBltMode(dc, plat::HALFTONE) == 0)
            plat::SetStretchBltMode(dc, plat::COLORONCOLOR);
        dc->BrushOrigin = origin;
    } else {
        plat::SetStretchBltMode(dc, plat::COLORONCOLOR);
    }
    struct {
        plat::BITMAPINFOHEADER header;
        plat::RGBQUAD colors[256];
    } info{};
    info.header.biWidth = Width;
    // A negative height gives top-down rows, matching our row order.
    info.header.biHeight = -Height;
    int32_t rowBytes = BytesPerLine;
    const uint8_t* table = nullptr;
    if (!Present) throw plat::Exception("Unsupported pixel format");
    switch (PixelFormat) {
    case plat::pf8bit:
        info.header.biBitCount = 8;
        table = Palette;
        break;
    case plat::pf16bit:
        info.header.biBitCount = 8;
        table = GrayPalette;
        // pf16bit is drawn as 8-bit grey, one byte per pixel taken from the high byte below.
        rowBytes = Width;
        break;
    case plat::pf24bit:
        info.header.biBitCount = 24;
        break;
    case plat::pf32bit:
        info.header.biBitCount = 32;
        break;
    default:
        throw plat::Exception("Unsupported pixel format");
    }
    if (table) {
        info.header.biClrUsed = info.header.biClrImportant = 256;
        for (int i = 0; i < 256; ++i)
            info.colors[i] = plat::RGBQUAD{table[3 * i], table[3 * i + 1], table[3 * i + 2], 0};
    }
    // DIB rows take a multiple of 4 bytes; e.g. 10 pixels at 24 bits are 30 bytes, padded to 32.
    // 32-bit rows are already multiples of 4.
    const int32_t stride = PixelFormat == plat::pf32bit ? rowBytes : (rowBytes + 3) & ~3;
    // The buffer is value-initialised, so the padding bytes are zero; DataBytes checks the size
    // and adds one slack byte.
    std::unique_ptr<uint8_t[]> rows(new uint8_t[size_t(DataBytes(stride, Height))]());
    for (int32_t r = 0; r < Height; ++r) {
        uint8_t* d = rows.get() + intptr_t(r) * stride;
        const uint8_t* s = RowPointer(r);
        if (PixelFormat == plat::pf16bit)
            for (int32_t x = 0; x < Width; ++x)
                d[x] = s[2 * x + 1];
        else
            std::memcpy(d, s, size_t(rowBytes));
    }
    plat::StretchDIBits(dc, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, 0,
                        0, Width, Height, rows.get(), &info.header, plat::DIB_RGB_COLORS,
                        plat::SRCCOPY);
}

void TLinearBitmap::StretchDraw(plat::TCanvas& canvas, const plat::TRect& rect, bool smooth) const {
    StretchDrawDC(canvas.Handle(), rect, smooth);
}

void TLinearBitmap::Assign(const plat::TObject& source) {
    // Assigning a bitmap to itself does nothing.
    if (auto* other = dynamic_cast<const TLinearBitmap*>(&source)) {
        if (other == this) return;
        if (!other->Present) {
            Release();
            return;
        }
        Allocate(other->Width, other->Height, other->PixelFormat);
        // A single copy is used when the strides match; otherwise the rows are copied one by one.
        if (BytesPerLine == other->BytesPerLine) {
            std::memcpy(Data, other->Data, size_t(Size));
        } else {
            for (int32_t r = 0; r < Height; ++r)
                std::memcpy(RowPointer(r), other->RowPointer(r), size_t(BytesPerLine));
        }
        // For 8-bit, the palette that Allocate kept or zeroed is overwritten with the source
        // palette.
        if (PixelFormat == plat::pf8bit) std::memcpy(Palette, other->Palette, 768);
        return;
    }
    if (auto* bitmap = dynamic_cast<const plat::TBitmap*>(&source)) {
        const auto pf = bitmap->PixelFormat();
        // Formats that match ours are copied directly; any other format except pfCustom becomes
        // 24-bit, and pfCustom falls through to the TGraphic path.
        if (pf == plat::pf8bit || pf == plat::pf24bit || pf == plat::pf32bit) {
            ImportBitmap(*bitmap);
            return;
        }
        if (pf != plat::pfCustom) {
            ImportAs24Bit(*bitmap);
            return;
        }
    }
    if (auto* graphic = dynamic_cast<const plat::TGraphic*>(&source)) {
        plat::TBitmap temporary;
        // If the platform bitmap cannot take the graphic directly, the graphic is drawn onto a
        // blank 24-bit bitmap of its size instead.
        try {
            temporary.Assign(*graphic);
            const auto pf = temporary.PixelFormat();
            if (pf != plat::pf8bit && pf != plat::pf24bit && pf != plat::pf32bit)
                temporary.SetPixelFormat(plat::pf24bit);
        } catch (const std::exception&) {
            temporary.SetPixelFormat(plat::pf24bit);
            temporary.SetSize(graphic->Width(), graphic->Height());
            temporary.Canvas().Draw(0, 0, *graphic);
        }
        ImportBitmap(temporary);
        return;
    }
    if (auto* persistent = dynamic_cast<const plat::TPersistent*>(&source)) {
        plat::TBitmap temporary;
        temporary.Assign(*persistent);
        const auto pf = temporary.PixelFormat();
        // Here pf32bit is also converted to 24-bit, unlike in the TGraphic path.
        if (pf != plat::pf8bit && pf != plat::pf24bit) temporary.SetPixelFormat(plat::pf24bit);
        ImportBitmap(temporary);
        return;
    }
    // Any other source goes to the base class.
    TAssignObject::Assign(source);
}

// Any other bitmap (screen format, 1, 4, 15 and 16 bits) becomes 24-bit, as
// a 24-bit copy of it would: each row decoded through the bitmap's colour
// table to B, G, R, x and the x dropped, straight into our rows.
void TLinearBitmap::ImportAs24Bit(const plat::TBitmap& bitmap) {
    if (bitmap.Width() == 0 || bitmap.Height() == 0) {
        Release();
        return;
    }
    Allocate(bitmap.Width(), bitmap.Height(), plat::pf24bit);
    // A 32-bit screen's rows are B, G, R, x already: read in place.
    const bool bgrxRows = bitmap.PixelFormat() == plat::pfDevice && bitmap.BitsPerPixel() == 32;
    // One scratch row of Width*4 bytes (640 pixels give 2560), left empty when rows are read in
    // place.
    std::vector<uint8_t> bgrx(bgrxRows ? 0 : size_t(Width) * 4);
    for (int32_t r = 0; r < Height; ++r) {
        const uint8_t* s = bgrx.data();
        if (bgrxRows)
            s = bitmap.ScanLine(r);
        else
            bitmap.ReadBGRX(0, r, Width, 1, bgrx.data());
        plat::Bgrx32ToBgr24(s, Width, RowPointer(r));
    }
}

void TLinearBitmap::ImportBitmap(const plat::TBitmap& bitmap) {
    if (bitmap.Width() == 0 || bitmap.Height() == 0) {
        Release();
        return;
    }
    Allocate(bitmap.Width(), bitmap.Height(), bitmap.PixelFormat());
    for (int32_t r = 0; r < Height; ++r)
        std::memcpy(RowPointer(r), bitmap.ScanLine(r), size_t(BytesPerLine));
    if (PixelFormat != plat::pf8bit) return;
    // A bitmap with no palette handle is taken as the grey ramp.
    if (!bitmap.Palette()) {
        std::memcpy(Palette, GrayPalette, 768);
        return;
    }
    plat::TPaletteEntry entries[256];
    // Platform entries are R, G, B and are stored as B, G, R; any entries past the count read stay
    // zero.
    const int read = plat::GetPaletteEntries(bitmap.Palette(), 0, 256, entries);
    std::memset(Palette, 0, 768);
    for (int i = 0; i < read; ++i) {
        Palette[3 * i] = entries[i].peBlue;
        Palette[3 * i + 1] = entries[i].peGreen;
        Palette[3 * i + 2] = entries[i].peRed;
    }
}

void TLinearBitmap::AssignTo(plat::TObject& dest) const {
    if (auto* bitmap = dynamic_cast<plat::TBitmap*>(&dest)) {
        // An absent picture leaves the destination unchanged.
        if (!Present) return;
        // pf16bit goes out as 8-bit with the grey ramp, and CopyRowsTo uses each pixel's high byte
        // as the index.
        bitmap->SetPixelFormat(PixelFormat == plat::pf16bit ? plat::pf8bit : PixelFormat);
        if (PixelFormat == plat::pf8bit || PixelFormat == plat::pf16bit) {
            const uint8_t* table = PixelFormat == plat::pf8bit ? Palette : GrayPalette;
            std::vector<plat::TPaletteEntry> entries(256);
            for (int i = 0; i < 256; ++i)
                entries[size_t(i)] =
                    plat::TPaletteEntry{table[3 * i + 2], table[3 * i + 1], table[3 * i], 1};
            bitmap->SetPaletteColors(entries);
        }
        // The format and palette are set before the size, so SetSize allocates rows in the final
        // format.
        bitmap->SetSize(Width, Height);
        CopyRowsTo(*bitmap);
        return;
    }
    TAssignObject::AssignTo(dest);
}

void TLinearBitmap::CopyRowsTo(plat::TBitmap& dest) const {
    if (!Present || Height < 1) return;
    const auto destFormat = dest.PixelFormat();
    if (destFormat == PixelFormat) {
        // Two scan-line lookups; the rest follow from their distance.
        uint8_t* row0 = dest.ScanLine(0);
        std::memcpy(row0, RowPointer(0), size_t(BytesPerLine));
        if (Height < 2) return;
        uint8_t* row1 = dest.ScanLine(1);
        const intptr_t step = row1 - row0;
        for (int32_t r = 1; r < Height; ++r)
            std::memcpy(row0 + step * r, RowPointer(r), size_t(BytesPerLine));
    } else if (PixelFormat == plat::pf8bit && destFormat == plat::pf24bit) {
        for (int32_t r = 0; r < Height; ++r) {
            uint8_t* d = dest.ScanLine(r);
            const uint8_t* s = RowPointer(r);
            for (int32_t x = 0; x < Width; ++x, d += 3)
                std::memcpy(d, Palette + 3 * s[x], 3);
        }
    } else if (PixelFormat == plat::pf16bit && destFormat == plat::pf8bit) {
        for (int32_t r = 0; r < Height; ++r) {
            uint8_t* d = dest.ScanLine(r);
            const uint8_t* s = RowPointer(r);
            for (int32_t x = 0; x < Width; ++x)
                d[x] = s[2 * x + 1];
        }
    } else {
        throw ELinearBitmap("Unsupported pixel format");
    }
}

TBitmapLoader* TLinearBitmap::LoadFromFile(const std::string& fileName) {
    const std::string ext = ExtractUpperExt(fileName);
    TBitmapLoader* loader = BitmapLoaders().FindLoader(ext);
    // Release runs after the loader is found and before it reads, so a load that throws leaves
    // this picture empty.
    Release();
    loader->LoadFromFile(fileName, ext, *this);
    return loader;
}

void TLinearBitmap::SaveToFile(const std::string& fileName) {
    const std::string ext = ExtractUpperExt(fileName);
    // Saving does not change the picture.
    BitmapLoaders().FindSaver(ext)->SaveToFile(fileName, ext, *this);
}

void TLinearBitmap::LoadFromStream(TBaseStream& stream, const std::string& ext) {
    TBitmapLoader* loader = BitmapLoaders().FindLoader(ext);
    Release();
    loader->LoadFromStream(stream, ext, *this);
}

void TLinearBitmap::SaveToStream(TBaseStream& stream, const std::string& ext) {
    BitmapLoaders().FindSaver(ext)->SaveToStream(stream, ext, *this);
}

std::string ExtractUpperExt(const std::string& fileName) {
    // "/" separates folders here as "\" does in the names the library was made for.
    const auto at = fileName.find_last_of(".\\/:");
    if (at == std::string::npos || fileName[at] != '.') return "";
    std::string ext = fileName.substr(at + 1);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return ext;
}

} // namespace kv

// PNG chunk layout (an MNG file wraps the same chunks in MHDR and MEND). Every chunk's CRC comes
// from one TCRC32Stream that the type and data pass through; lengths and CRCs go straight to the
// output. The image data is one zlib stream in one IDAT chunk whose length is only known at the
// end, so it is written as a placeholder and patched. The compressor hands its output on a byte at
// a time, hence the buffered stream below it.
#include "png/PNGLoader.h"

#include "deflate/Adler32.h"
#include "deflate/Deflate.h"
#include "imagelib/BufStream.h"
#include "imagelib/MemStream.h"
#include "platform/core/ChannelOrder.h"
#include "platform/core/CheckedSize.h"
#include "platform/core/RowConversion.h"
#include "png/CRC32Stream.h"
#include "png/PNGFilter.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace kv {
namespace {

constexpr uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr uint8_t kMngSignature[8] = {138, 77, 78, 71, 13, 10, 26, 10};
// Deflate, 32 KiB window, no dictionary, level field 3 (maximum); 0x78DA is a
// multiple of 31 as the header check requires.
constexpr uint8_t kZlibHeader[2] = {0x78, 0xDA};

enum TColorType : uint8_t { kGrey = 0, kTrueColor = 2, kIndexed = 3 };

struct THeader {
    uint8_t BitDepth;
    uint8_t ColorType;
    uint8_t FilterMethod;
    int BytesPerPixel;
    int32_t RowBytes;
};

void WriteBE32(TBaseStream& s, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    s.Write(b, 4);
}

[[noreturn]] void Unsupported() {
    throw ELinearBitmap("Unsupported pixel format");
}

THeader ChooseHeader(const TLinearBitmap& bitmap, bool mng) {
    THeader h{8, kGrey, 0, 1, 0};
    switch (bitmap.PixelFormat) {
    case plat::pf8bit:
        if (bitmap.Palette == nullptr) Unsupported();
        h.ColorType = bitmap.IsGrayScale() ? kGrey : kIndexed;
        break;
    case plat::pf16bit:
        h.BitDepth = 16;
        h.BytesPerPixel = 2;
        break;
    case plat::pf24bit:
        h.ColorType = kTrueColor;
        h.BytesPerPixel = 3;
        h.FilterMethod = mng ? 64 : 0; // MNG intrapixel differencing
        break;
    default:
        Unsupported();
    }
    // A container that holds no rows, or rows shorter than its width claims,
    // is no image that can be written.
    const auto rowBytes = plat::CheckedMul(bitmap.Width, h.BytesPerPixel);
    if (!bitmap.Present || bitmap.Width <= 0 || bitmap.Height <= 0 || bitmap.Data == nullptr ||
        !rowBytes || bitmap.BytesPerLine < *rowBytes)
        Unsupported();
    h.RowBytes = *rowBytes;
    return h;
}

void WriteChunk(TBaseStream& out, TCRC32Stream& crc, const char* type, const uint8_t* data,
                uint32_t length) {
    WriteBE32(out, length);
    crc.ResetCRC();
    crc.Write(type, 4);
    if (length > 0) crc.Write(data, int32_t(length));
    WriteBE32(out, crc.GetCRC());
}

// An MNG reader needs the MHDR before the embedded PNG datastream and an MEND
// after it. The file is one image shown once: one layer, one frame of one
// tick at one tick a second. The simplicity profile declares only what such
// a file holds: its bit 0 says the other bits are meaningful, and all of them
// are 0 (no MNG features beyond the embedded image, no transparency, no JNG,
// no delta-PNG), which is the very-low-complexity profile. Filter method 64
// is part of every MNG profile.
void WriteMngHeader(TBaseStream& out, TCRC32Stream& crc, uint32_t width, uint32_t height) {
    constexpr uint32_t TicksPerSecond = 1;
    constexpr uint32_t LayerCount = 1;
    constexpr uint32_t FrameCount = 1;
    constexpr uint32_t PlayTime = 1; // in ticks
    constexpr uint32_t SimplicityProfile = 1;
    const uint32_t fields[7] = {width,      height,   TicksPerSecond,   LayerCount,
                                FrameCount, PlayTime, SimplicityProfile};
    uint8_t data[28];
    for (int i = 0; i < 7; ++i)
        for (int b = 0; b < 4; ++b)
            data[4 * i + b] = uint8_t(fields[i] >> (24 - 8 * b));
    WriteChunk(out, crc, "MHDR", data, sizeof data);
}

// One more than the last palette entry that is not black, but never fewer
// entries than the pixels refer to: a decoder rejects an index past the
// palette, and black entries that are in use must be written.
int PaletteCount(const TLinearBitmap& bitmap) {
    const uint8_t* pal = bitmap.Palette;
    int count = 1;
    for (int i = 255; i >= 1; --i) {
        if (pal[3 * i] != 0 || pal[3 * i + 1] != 0 || pal[3 * i + 2] != 0) {
            count = i + 1;
            break;
        }
    }
    if (count == 256) return count;
    uint8_t highest = 0;
    for (int32_t y = 0; y < bitmap.Height; ++y) {
        const uint8_t* row = bitmap.RowPointer(y);
        for (int32_t x = 0; x < bitmap.Width; ++x)
            highest = std::max(highest, row[x]);
    }
    return std::max(count, int(highest) + 1);
}

void WritePalette(TBaseStream& out, TCRC32Stream& crc, const TLinearBitmap& bitmap) {
    const int count = PaletteCount(bitmap);
    uint8_t data[768];
    for (int i = 0; i < count; ++i) {
        data[3 * i] = bitmap.Palette[3 * i + 2]; // the container holds blue, green, red
        data[3 * i + 1] = bitmap.Palette[3 * i + 1];
        data[3 * i + 2] = bitmap.Palette[3 * i];
    }
    WriteChunk(out, crc, "PLTE", data, uint32_t(3 * count));
}

// The PNG byte order of one container row. pf8bit rows are used in place.
const uint8_t* RawRow(const TLinearBitmap& bitmap, const THeader& h, int32_t y, uint8_t* buf) {
    const uint8_t* src = bitmap.RowPointer(y);
    const int32_t n = bitmap.Width;
    switch (bitmap.PixelFormat) {
    case plat::pf16bit:
        for (int32_t x = 0; x < n; ++x) {
            buf[2 * x] = src[2 * x + 1];
            buf[2 * x + 1] = src[2 * x];
        }
        return buf;
    case plat::pf24bit:
        if (h.FilterMethod == 64) {
            for (int32_t x = 0; x < n; ++x) {
                const uint8_t g = src[3 * x + 1];
                buf[3 * x] = uint8_t(src[3 * x + 2] - g);
                buf[3 * x + 1] = g;
                buf[3 * x + 2] = uint8_t(src[3 * x] - g);
            }
        } else {
            plat::SwapRedBlue24(src, n, buf);
        }
        return buf;
    default:
        return src;
    }
}

// Row y of the picture in PNG byte order, in buffer or in place.
using TRawRows = std::function<const uint8_t*(int32_t y, uint8_t* buffer)>;

// The zlib stream of the filtered rows, fed to the compressor and the
// Adler-32 sum alike.
void WriteZlibStream(TBaseStream& out, const TRawRows& rows, int32_t height, const THeader& h) {
    out.Write(kZlibHeader, 2);
    TDeflateStream deflate(&out, -1);
    TAdler32 adler;
    AdlerInit(adler);

    const size_t n = size_t(h.RowBytes);
    std::vector<uint8_t> rowBuffers(2 * n);
    std::vector<uint8_t> zeroRow(n);
    const uint8_t* prior = zeroRow.data();
    TRowFilter filter(h.RowBytes, h.BytesPerPixel);
    for (int32_t y = 0; y < height; ++y) {
        // The two buffers alternate, so the previous raw row stays intact.
        const uint8_t* raw = rows(y, rowBuffers.data() + (y & 1) * n);
        const TRowFilter::TChoice choice = filter.Choose(raw, prior);
        AdlerUpdateByte(adler, choice.Type);
        AdlerUpdate(adler, choice.Bytes, n);
        deflate.Write(&choice.Type, 1);
        deflate.Write(choice.Bytes, h.RowBytes);
        prior = raw;
    }
    deflate.Close();
    WriteBE32(out, AdlerValue(adler));
}

void WriteImageData(TSeekableStream& out, TCRC32Stream& crc, const TRawRows& rows, int32_t height,
                    const THeader& h) {
    const int32_t start = out.GetPosition();
    WriteBE32(out, 0);
    crc.ResetCRC();
    {
        TBufferedStream buffered(0, &crc, -1);
        buffered.Write("IDAT", 4);
        WriteZlibStream(buffered, rows, height, h);
        buffered.Flush();
    }
    const int32_t end = out.GetPosition();
    out.Seek(start);
    WriteBE32(out, uint32_t(end - start - 8));
    out.Seek(end);
    WriteBE32(out, crc.GetCRC());
}

} // namespace

bool TPNGLoader::CanLoad(const std::string& ext) {
    return ext == "PNG" || ext == "MNG";
}

bool TPNGLoader::CanSave(const std::string& ext) {
    return ext == "PNG" || ext == "MNG";
}

std::string TPNGLoader::GetLoadFilter() {
    return std::string("Portable Network Graphics") + " (*.png)|*.png|" +
           "Multiple-image Network Graphics" + " (*.mng)|*.mng";
}

namespace {

// The file around the rows: signature, MHDR for MNG, IHDR, PLTE when
// palette is given, IDAT, IEND, MEND.
void WriteFile(TBaseStream& stream, bool mng, const THeader& h, uint32_t w, uint32_t ht,
               const TLinearBitmap* palette, const TRawRows& rows) {
    TCRC32Stream crc(&stream);
    const uint8_t ihdr[13] = {uint8_t(w >> 24),
                              uint8_t(w >> 16),
                              uint8_t(w >> 8),
                              uint8_t(w),
                              uint8_t(ht >> 24),
                              uint8_t(ht >> 16),
                              uint8_t(ht >> 8),
                              uint8_t(ht),
                              h.BitDepth,
                              h.ColorType,
                              0,
                              h.FilterMethod,
                              0};
    if (mng) WriteMngHeader(stream, crc, w, ht);
    WriteChunk(stream, crc, "IHDR", ihdr, 13);
    if (palette) WritePalette(stream, crc, *palette);

    if (auto* seekable = dynamic_cast<TSeekableStream*>(&stream)) {
        WriteImageData(*seekable, crc, rows, int32_t(ht), h);
    } else {
        // No way back to patch the length: assemble the chunk in memory.
        TMemStream chunk;
        TCRC32Stream chunkCrc(&chunk);
        WriteImageData(chunk, chunkCrc, rows, int32_t(ht), h);
        chunk.Seek(0);
        stream.CopyFrom(chunk);
    }
    WriteChunk(stream, crc, "IEND", nullptr, 0);
    if (mng) WriteChunk(stream, crc, "MEND", nullptr, 0);
}

} // namespace

void TPNGLoader::SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) {
    const bool mng = ext == "MNG";
    stream.Write(mng ? kMngSignature : kPngSignature, 8);
    const THeader h = ChooseHeader(bitmap, mng);
    WriteFile(stream, mng, h, uint32_t(bitmap.Width), uint32_t(bitmap.Height),
              h.ColorType == kIndexed ? &bitmap : nullptr,
              [&](int32_t y, uint8_t* buffer) { return RawRow(bitmap, h, y, buffer); });
}

void TPNGLoader::SaveRowsToFile(const std::string& fileName, const std::string& ext,
                                plat::IRowSource& rows) {
    const int32_t width = rows.Width(), height = rows.Height();
    SaveRowsAs(fileName, ext, rows, plat::TWantedRows::Rgb24,
               [&](TBaseStream& file, plat::TRowReader& reader) {
                   // Into the writer's own buffer: the filters compare each row
                   // with the one before, which a producer's next row may
                   // overwrite.
                   SaveRgbRows(file, ext, width, height, [&](int32_t y, uint8_t* rgb) {
                       const uint8_t* row = reader.RowInto(y, rgb);
                       if (row != rgb) std::memcpy(rgb, row, size_t(width) * 3);
                   });
               });
}

void TPNGLoader::SaveRgbRows(TBaseStream& stream, const std::string& ext, int32_t width,
                             int32_t height, const std::function<void(int32_t, uint8_t*)>& rgb) {
    const bool mng = ext == "MNG";
    stream.Write(mng ? kMngSignature : kPngSignature, 8);
    // The header ChooseHeader gives a pf24bit picture of this size.
    THeader h{8, kTrueColor, uint8_t(mng ? 64 : 0), 3, 0};
    const auto rowBytes = plat::CheckedMul(width, 3);
    if (width <= 0 || height <= 0 || !rowBytes) Unsupported();
    h.RowBytes = *rowBytes;
    WriteFile(stream, mng, h, uint32_t(width), uint32_t(height), nullptr,
              [&](int32_t y, uint8_t* buffer) {
                  rgb(y, buffer);
                  if (h.FilterMethod == 64) {
                      for (int32_t x = 0; x < width; ++x) {
                          uint8_t* px = buffer + 3 * x;
                          px[0] = uint8_t(px[0] - px[1]);
                          px[2] = uint8_t(px[2] - px[1]);
                      }
                  }
                  return static_cast<const uint8_t*>(buffer);
              });
}

void TPNGLoader::LoadFromStream(TBaseStream&, const std::string& ext, TLinearBitmap&) {
    throw EUnsupportedFileFormat("Unsupported file format: " + ext);
}

} // namespace kv

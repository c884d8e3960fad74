/*
 * Encodes pictures as JPEG, either from a TLinearBitmap in memory or from a row source read row by
 * row; reading JPEG always throws. Both save paths reduce the picture to a row callback that
 * returns one row of 24- or 32-bit samples, plus a flag for one-component grey output. Both then
 * meet in Compress, which fills the compressor settings and hands each encoded block to the
 * stream. Bitmap rows not already in 24-bit B, G, R order are converted one at a time into a
 * single reused buffer, so the bitmap itself is never changed.
 */
#include "imagelib/JPEGLoader.h"

#include "imagelib/LinearBitmapRows.h"
#include "platform/core/JpegCompressor.h"
#include "platform/core/RowConversion.h"

#include <vector>

namespace kv {

namespace {

constexpr int DefaultQuality = 90;

// Row r as 24-bit B, G, R samples: pf24bit rows are used in place, the others
// are converted into buffer as ConvertTo(pf24bit) would convert them.
const uint8_t* RowAsBGR(const TLinearBitmap& bitmap, int32_t r, uint8_t* buffer) {
    const uint8_t* src = bitmap.RowPointer(r);
    const int32_t w = bitmap.Width;
    switch (bitmap.PixelFormat) {
    case plat::pf24bit:
        return src;
    case plat::pf8bit:
        for (int32_t x = 0; x < w; ++x) {
            // The palette holds three bytes per entry in B, G, R order, so index i starts at byte
            // 3*i; e.g. index 5 reads bytes 15 to 17.
            const uint8_t* bgr = bitmap.Palette + 3 * src[x];
            buffer[3 * x] = bgr[0];
            buffer[3 * x + 1] = bgr[1];
            buffer[3 * x + 2] = bgr[2];
        }
        break;
    case plat::pf16bit:
        for (int32_t x = 0; x < w; ++x)
            buffer[3 * x] = buffer[3 * x + 1] = buffer[3 * x + 2] = src[2 * x + 1];
        break;
    // SaveToStream lets only pf32bit reach this branch; the fourth byte of each pixel is dropped.
    default: // pf32bit
        for (int32_t x = 0; x < w; ++x) {
            buffer[3 * x] = src[4 * x];
            buffer[3 * x + 1] = src[4 * x + 1];
            buffer[3 * x + 2] = src[4 * x + 2];
        }
        break;
    }
    // Every converted row is written to the same buffer, so a pointer returned earlier holds the
    // newest row, not its own.
    return buffer;
}

// B = G = R in every pixel of the picture as pf24bit would hold it.
bool IsGrey(const TLinearBitmap& bitmap) {
    // pf32bit is scanned here because IsGrayScale reports false for it without looking; pf8bit and
    // pf24bit use IsGrayScale (ramp palette, or equal channels).
    switch (bitmap.PixelFormat) {
    case plat::pf16bit:
        return true;
    case plat::pf32bit:
        for (int32_t r = 0; r < bitmap.Height; ++r) {
            const uint8_t* p = bitmap.RowPointer(r);
            for (int32_t x = 0; x < bitmap.Width; ++x, p += 4)
                if (p[0] != p[1] || p[1] != p[2]) return false;
        }
        return true;
    default:
        return bitmap.IsGrayScale();
    }
}

} // namespace

void TJPEGLoader::LoadFromStream(TBaseStream&, const std::string& ext, TLinearBitmap&) {
    // The stream and the bitmap are left untouched.
    throw EUnsupportedFileFormat("Unsupported file format: " + ext);
}

void TJPEGLoader::SaveToStream(TBaseStream& stream, const std::string&, TLinearBitmap& bitmap) {
    const TPixelFormat format = bitmap.PixelFormat;
    // The check comes before any write, so a rejected bitmap leaves the stream as it was.
    if (!bitmap.Present || (format != plat::pf8bit && format != plat::pf16bit &&
                            format != plat::pf24bit && format != plat::pf32bit))
        throw ELinearBitmap("Unsupported pixel format");

    // pf24bit rows are handed over in place and need no buffer; other formats get one row of
    // Width*3 bytes, e.g. 1000 pixels give 3000 bytes.
    std::vector<uint8_t> rowBuffer(format == plat::pf24bit ? 0 : size_t(bitmap.Width) * 3);
    Compress(
        stream, bitmap.Width, bitmap.Height, IsGrey(bitmap),
        [&](int32_t r) { return RowAsBGR(bitmap, r, rowBuffer.data()); }, plat::TJpegInput::Bgr);
}

void TJPEGLoader::SaveRowsToFile(const std::string& fileName, const std::string& ext,
                                 plat::IRowSource& rows) {
    const plat::TRowLayout& layout = rows.Layout();
    if (KeptAtItsDepth(layout)) {
        TBitmapLoader::SaveRowsToFile(fileName, ext, rows); // the palette's own grey rule
        return;
    }
    // An empty source is rejected before ReplaceFileWith runs, so the existing file is not
    // replaced.
    if (rows.Width() <= 0 || rows.Height() <= 0) throw ELinearBitmap("Unsupported pixel format");
    // The grey test reads the rows once before the file is opened; the reader below then reads
    // them again for encoding.
    const bool grey = plat::RowsAreGrey(rows);
    // The compressor takes three orders; a row in one of them goes as it is.
    const bool rgb = layout.Order == plat::TRowOrder::Rgb;
    // An 8-bit grey layout is requested as Bgr24, like 24-bit B, G, R; every other layout is read
    // as Bgrx32 and passed to the compressor with its fourth byte.
    const bool bgr = (layout.Order == plat::TRowOrder::Bgr && layout.Bits == 24) ||
                     (layout.Order == plat::TRowOrder::Grey && layout.Bits == 8);
    ReplaceFileWith(fileName, [&](TBaseStream& file) {
        plat::TRowReader reader(rows, rgb   ? plat::TWantedRows::Rgb24
                                      : bgr ? plat::TWantedRows::Bgr24
                                            : plat::TWantedRows::Bgrx32);
        Compress(
            file, rows.Width(), rows.Height(), grey, [&](int32_t r) { return reader.Row(r); },
            rgb   ? plat::TJpegInput::Rgb
            : bgr ? plat::TJpegInput::Bgr
                  : plat::TJpegInput::Bgrx);
    });
}

void TJPEGLoader::Compress(TBaseStream& stream, int32_t width, int32_t height, bool grey,
                           const plat::TJpegRowSource& rows, plat::TJpegInput input) {
    plat::TJpegSettings settings;
    settings.width = width;
    settings.height = height;
    settings.input = input;
    // Any Quality below 1 falls back to DefaultQuality: Quality 75 gives 75, while the default
    // Quality of 0 gives 90.
    settings.quality = Quality >= 1 ? Quality : DefaultQuality;
    settings.grey = grey;
    plat::CompressJpeg(settings, rows, [&](const uint8_t* data, size_t size) {
        // Each block size is narrowed to int32_t, the type Write takes.
        stream.Write(data, int32_t(size));
    });
}

} // namespace kv

#include "imagelib/PCXLoader.h"

#include "imagelib/BufStream.h"

#include <array>
#include <cstring>
#include <vector>

namespace kv {

namespace {

constexpr int32_t HeaderSize = 128;
constexpr int32_t MaxRun = 63;       // the count lives in the low six bits of the marker
constexpr int32_t MaxSide = 65535;   // maximum x and bytes per line are 16-bit words
constexpr uint8_t PaletteMarker = 0x0C;

void PutWord(uint8_t* p, int32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

std::array<uint8_t, HeaderSize> MakeHeader(const TLinearBitmap& bitmap) {
    std::array<uint8_t, HeaderSize> h{};
    h[0] = 0x0A; // manufacturer
    h[1] = 5;    // version
    h[2] = 1;    // run-length encoding
    h[3] = 8;    // bits per pixel per plane
    PutWord(&h[8], bitmap.Width - 1);
    PutWord(&h[10], bitmap.Height - 1);
    PutWord(&h[12], 96);
    PutWord(&h[14], 96);
    h[65] = bitmap.PixelFormat == plat::pf8bit ? 1 : 3;
    PutWord(&h[66], bitmap.Width);
    return h;
}

// Codes count samples lying step bytes apart as runs of at most 63 equal
// bytes: a lone byte below 0xC0 stands for itself, anything else is a marker
// 0xC0 + n followed by the byte. Returns the end of the output, which needs
// room for 2 × count bytes.
uint8_t* EncodeRuns(const uint8_t* src, int32_t count, int32_t step, uint8_t* out) {
    int32_t i = 0;
    while (i < count) {
        const uint8_t v = src[intptr_t(i) * step];
        int32_t n = 1;
        while (n < MaxRun && i + n < count && src[intptr_t(i + n) * step] == v) ++n;
        if (n == 1 && v < 0xC0) {
            *out++ = v;
        } else {
            *out++ = uint8_t(0xC0 + n);
            *out++ = v;
        }
        i += n;
    }
    return out;
}

// Where the red, green and blue samples of a pixel lie, and how far apart the
// pixels are. Reading pf16bit and pf32bit in place gives the bytes that
// ConvertTo(pf24bit) would produce, without copying the picture.
struct PlaneLayout {
    int32_t step;
    std::array<int32_t, 3> offsets; // red, green, blue
};

PlaneLayout LayoutOf(TPixelFormat format) {
    switch (format) {
    case plat::pf16bit: return {2, {1, 1, 1}}; // the high byte is the grey level
    case plat::pf24bit: return {3, {2, 1, 0}};
    default: return {4, {2, 1, 0}};           // pf32bit: the fourth byte is ignored
    }
}

} // namespace

void TPCXLoader::LoadFromStream(TBaseStream&, const std::string& ext, TLinearBitmap&) {
    throw EUnsupportedFileFormat("Unsupported file format: " + ext);
}

void TPCXLoader::SaveToStream(TBaseStream& stream, const std::string&, TLinearBitmap& bitmap) {
    const TPixelFormat format = bitmap.PixelFormat;
    // An empty picture would otherwise become a header claiming 65536 × 65536
    // pixels and no data.
    if (!bitmap.Present || (format != plat::pf8bit && format != plat::pf16bit &&
                            format != plat::pf24bit && format != plat::pf32bit))
        throw ELinearBitmap("Unsupported pixel format");
    if (bitmap.Width > MaxSide || bitmap.Height > MaxSide)
        throw ELinearBitmap("Invalid bitmap size");

    TBufferedStream out(0, &stream, -1);
    const auto header = MakeHeader(bitmap);
    out.Write(header.data(), HeaderSize);

    // One coded plane line at a time goes to the buffered stream, which keeps
    // the coder free of per-run calls.
    std::vector<uint8_t> line(size_t(bitmap.Width) * 2);
    auto emit = [&](const uint8_t* src, int32_t step) {
        const uint8_t* end = EncodeRuns(src, bitmap.Width, step, line.data());
        out.Write(line.data(), int32_t(end - line.data()));
    };

    if (format == plat::pf8bit) {
        for (int32_t r = 0; r < bitmap.Height; ++r) emit(bitmap.RowPointer(r), 1);
        std::array<uint8_t, 1 + 768> trailer;
        trailer[0] = PaletteMarker;
        for (int i = 0; i < 256; ++i) {
            const uint8_t* bgr = bitmap.Palette + 3 * i;
            trailer[1 + 3 * i] = bgr[2];
            trailer[2 + 3 * i] = bgr[1];
            trailer[3 + 3 * i] = bgr[0];
        }
        out.Write(trailer.data(), int32_t(trailer.size()));
    } else {
        const PlaneLayout layout = LayoutOf(format);
        for (int32_t r = 0; r < bitmap.Height; ++r) {
            const uint8_t* row = bitmap.RowPointer(r);
            for (int32_t offset : layout.offsets) emit(row + offset, layout.step);
            // A one-row picture is finished after its only row.
            if (ProgressHook) ProgressHook(bitmap.Height > 1 ? r * 100 / (bitmap.Height - 1) : 100);
        }
    }
    // Flushing here lets a failing target raise its own error rather than
    // fail inside the destructor.
    out.Flush();
}

} // namespace kv

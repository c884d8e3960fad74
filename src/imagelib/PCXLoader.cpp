#include "imagelib/PCXLoader.h"

#include "platform/core/ChannelOrder.h"

#include "imagelib/BufStream.h"
#include "imagelib/PcxKernels.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace kv {

namespace {

constexpr int32_t HeaderSize = 128;
constexpr int32_t MaxRun = 63;     // the count lives in the low six bits of the marker
constexpr int32_t MaxSide = 65535; // maximum x and bytes per line are 16-bit words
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

// The end of the stretch of bytes equal to v that starts at p (p < end),
// eight bytes at a time: screen pictures are mostly long runs.
const uint8_t* RunEnd(const uint8_t* p, const uint8_t* end, uint8_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t pattern = 0x0101010101010101ull * v;
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (const uint64_t diff = word ^ pattern) return p + std::countr_zero(diff) / 8;
            p += 8;
        }
    }
    while (p < end && *p == v)
        ++p;
    return p;
}

// Codes count contiguous samples as runs of at most 63 equal bytes: a lone
// byte below 0xC0 stands for itself, anything else is a marker 0xC0 + n
// followed by the byte. A longer stretch of equal bytes is cut into runs of
// 63 and a remainder. Returns the end of the output, which needs room for
// 2 × count bytes.
uint8_t* EncodeRuns(const uint8_t* src, int32_t count, uint8_t* out) {
    const uint8_t* const end = src + count;
    TPcxLiterals* const literals = PcxKernels().Literals.Run;
    while (src < end) {
        // Photographs are mostly bytes that differ from the next: the kernel
        // copies such a stretch (PcxKernels.h); src starts a run here.
        const size_t copied = literals(src, end, out);
        src += copied;
        out += copied;
        if (src >= end) break;
        const uint8_t v = *src;
        const uint8_t* const stop = RunEnd(src + 1, end, v);
        int32_t n = int32_t(stop - src);
        src = stop;
        for (; n >= MaxRun; n -= MaxRun) {
            *out++ = uint8_t(0xC0 + MaxRun);
            *out++ = v;
        }
        if (n == 1 && v < 0xC0) {
            *out++ = v;
        } else if (n > 0) {
            *out++ = uint8_t(0xC0 + n);
            *out++ = v;
        }
    }
    return out;
}

// Splits a row into its red, green and blue planes. Reading pf16bit and
// pf32bit in place gives the bytes that ConvertTo(pf24bit) would produce,
// without copying the picture. Step and offsets are constants so that the
// compiler can unroll the walk.
template <int Step, int R, int G, int B>
void GatherPlanes(const uint8_t* p, size_t width, uint8_t* red, uint8_t* green, uint8_t* blue) {
    for (size_t k = 0; k < width; ++k, p += Step) {
        red[k] = p[R];
        green[k] = p[G];
        blue[k] = p[B];
    }
}

void GatherPlanes(TPixelFormat format, const uint8_t* row, size_t width, uint8_t* red,
                  uint8_t* green, uint8_t* blue) {
    switch (format) {
    case plat::pf16bit:
        GatherPlanes<2, 1, 1, 1>(row, width, red, green, blue);
        break; // grey high byte
    case plat::pf24bit:
        plat::SplitBgr24Planes(row, int32_t(width), red, green, blue);
        break;
    default:
        GatherPlanes<4, 2, 1, 0>(row, width, red, green, blue);
        break; // fourth byte ignored
    }
}

} // namespace

namespace {

using plat::TKernelLevel;

// Bytes standing for themselves are coded one by one with the runs.
size_t NoLiterals(const uint8_t*, const uint8_t*, uint8_t*) {
    return 0;
}

constexpr TPcxKernels kPortable{{TKernelLevel::Portable, NoLiterals}};
#ifdef KV_PROCESSOR_X86
constexpr TPcxKernels kSse2{{TKernelLevel::Sse2, kernels::PcxLiteralsSse2}};
// Portable, SSE2, SSSE3, AVX2, AVX-512.
constexpr TPcxKernels kTables[plat::kKernelLevels] = {kPortable, kSse2, kSse2, kSse2, kSse2};
#else
constexpr TPcxKernels kTables[plat::kKernelLevels] = {kPortable, kPortable, kPortable, kPortable,
                                                      kPortable};
#endif

} // namespace

const TPcxKernels& PcxKernels() {
    return plat::ChosenKernels(kTables);
}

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
    if (bitmap.Width > MaxSide) throw ELinearBitmap("PCX pictures are at most 65535 pixels wide");
    if (bitmap.Height > MaxSide) throw ELinearBitmap("PCX pictures are at most 65535 pixels high");

    TBufferedStream out(0, &stream, -1);
    const auto header = MakeHeader(bitmap);
    out.Write(header.data(), HeaderSize);

    // One coded plane line at a time goes to the buffered stream, which keeps
    // the coder free of per-run calls.
    const size_t width = size_t(bitmap.Width);
    std::vector<uint8_t> line(width * 2);
    auto emit = [&](const uint8_t* src) {
        const uint8_t* end = EncodeRuns(src, bitmap.Width, line.data());
        out.Write(line.data(), int32_t(end - line.data()));
    };

    if (format == plat::pf8bit) {
        for (int32_t r = 0; r < bitmap.Height; ++r)
            emit(bitmap.RowPointer(r));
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
        // Runs are found in contiguous bytes, one plane at a time.
        std::vector<uint8_t> planes(width * 3);
        uint8_t* const red = planes.data();
        uint8_t* const green = red + width;
        uint8_t* const blue = green + width;
        for (int32_t r = 0; r < bitmap.Height; ++r) {
            GatherPlanes(format, bitmap.RowPointer(r), width, red, green, blue);
            emit(red);
            emit(green);
            emit(blue);
            // A one-row picture is finished after its only row.
            if (ProgressHook) ProgressHook(bitmap.Height > 1 ? r * 100 / (bitmap.Height - 1) : 100);
        }
    }
    // Flushing here lets a failing target raise its own error rather than
    // fail inside the destructor.
    out.Flush();
}

} // namespace kv

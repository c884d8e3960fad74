/*
 * Turns 24-bit pictures into 8-bit indexed output. MethodPalette picks or builds a palette for the
 * reduction method, CreateLookup pairs it with a colour lookup, and CreateDitherer wraps that
 * lookup; MakeReducer bundles the three in a TReducer. Rows arrive through a TBgrRows callback:
 * the dither pass reads each row once, after a full quantizer pass for rdQuantize and
 * rdQuantizeSystem. ReduceBitmap and ReduceRows dither into a TDIBWriter bitmap, while
 * ReduceRowsToIndices dithers into a flat byte vector and returns the colour table. Every entry
 * point that takes a method deals with rdNone itself, before MakeReducer is reached.
 */
#include "gif/Reduction.h"

#include "gif/ColorLookup.h"
#include "gif/DIBAccess.h"
#include "gif/DitherEngine.h"
#include "gif/Octree.h"
#include "platform/core/CheckedSize.h"
#include "platform/core/DeviceContext.h"
#include "platform/core/Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

namespace kv {

namespace {

// Holds the screen's device context only while the halftone palette is created. If it cannot be
// had, the error carries errno's system message when errno is set, else a generic text.
plat::TPalettePtr HalftonePalette() {
    plat::HDC dc = plat::GetDC(nullptr);
    if (!dc) {
        const int code = errno;
        throw plat::EOutOfResources(code ? plat::SysErrorMessage(code) : "Out of system resources");
    }
    plat::TPalettePtr palette(plat::CreateHalftonePalette(dc));
    plat::ReleaseDC(nullptr, dc);
    return palette;
}

// A picture's 24-bit rows, for the reduction's passes over it.
struct TSourceRows {
    int32_t width;
    int32_t height;
    const TBgrRows& rows;
};

// The quantizer sees every row top to bottom before its palette is taken. This is the extra pass
// over the rows that the quantizing methods make before dithering.
std::vector<plat::TPaletteEntry> Quantized(const TSourceRows& source, int colors) {
    TColorQuantizer quantizer(colors);
    for (int32_t y = 0; y < source.height; ++y)
        quantizer.AddPixels(source.rows(y), source.width);
    return quantizer.Palette();
}

// Needs at least 10 system colours. With 20 of them, the quantizer is asked for 256 - 20 = 236
// colours, so the palette holds at most 10 + 236 + 10 = 256 entries.
std::vector<plat::TPaletteEntry> SystemQuantized(const TSourceRows& source) {
    const std::vector<plat::TPaletteEntry>& system = plat::SystemColors20();
    std::vector<plat::TPaletteEntry> out(system.begin(), system.begin() + 10);
    const std::vector<plat::TPaletteEntry> own = Quantized(source, 256 - int(system.size()));
    out.insert(out.end(), own.begin(), own.end());
    out.insert(out.end(), system.begin() + 10, system.end());
    return out;
}

// The fixed system and custom palettes are copied, so the returned pointer owns its handle and the
// caller's customPalette is left alone. rdNone leaves entries empty, so MakePalette gets an empty
// list.
plat::TPalettePtr MethodPalette(TReductionMethod method, const TSourceRows& source24,
                                int quantizeBits, plat::HPALETTE customPalette) {
    std::vector<plat::TPaletteEntry> entries;
    switch (method) {
    case rdSystem20:
        return plat::TPalettePtr(plat::CopyPalette(plat::DefaultPalette()));
    case rdHalftone256:
        return HalftonePalette();
    case rdGray4:
        for (uint8_t v : {0, 128, 192, 255})
            entries.push_back({v, v, v, 0});
        break;
    case rdMonochrome:
        entries = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        break;
    case rdGray256:
        for (int i = 0; i < 256; ++i)
            entries.push_back({uint8_t(i), uint8_t(i), uint8_t(i), 0});
        break;
    case rdWeb216:
        // The six levels per channel are 0, 51, 102, 153, 204 and 255, and blue varies fastest.
        // Entry 36r + 6g + b is therefore (51r, 51g, 51b); for example, index 215 is white.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    entries.push_back({uint8_t(51 * r), uint8_t(51 * g), uint8_t(51 * b), 0});
        break;
    case rdQuantize:
        // 2^bits colours; outside 0..8 the exponent would not make a GIF palette.
        entries = Quantized(source24, 1 << std::clamp(quantizeBits, 0, 8));
        // For example, quantizeBits 4 asks for 16 colours, 12 is clamped to 8 for 256 colours, and
        // -1 is clamped to 0 for 1 colour.
        break;
    case rdQuantizeSystem:
        entries = SystemQuantized(source24);
        break;
    case rdCustomPalette:
        return plat::TPalettePtr(plat::CopyPalette(customPalette));
    case rdNone:
        break;
    }
    return plat::MakePalette(entries);
}

// The monochrome, grey-ramp and web-cube palettes have a fixed layout, so their lookups compute an
// index without the palette. Every other method, rdGray4 included, searches the palette handle
// through TFastColorLookup.
std::unique_ptr<TColorLookup> CreateLookup(TReductionMethod method, plat::HPALETTE palette) {
    switch (method) {
    case rdMonochrome:
        return std::make_unique<TMonochromeLookup>();
    case rdGray256:
        return std::make_unique<TGrayScaleLookup>();
    case rdWeb216:
        return std::make_unique<TNetscapeColorLookup>();
    default:
        return std::make_unique<TFastColorLookup>(palette);
    }
}

// A reduction's palette, lookup and ditherer; no ditherer where the
// reduction makes an empty bitmap. The lookup lives with the palette whether
// or not it keeps a pointer to it, and the ditherer with the lookup.
struct TReducer {
    plat::TPalettePtr palette;
    std::unique_ptr<TColorLookup> lookup;
    std::unique_ptr<TDitherEngine> ditherer;
};

// Not for rdNone.
TReducer MakeReducer(const TSourceRows& source, TReductionMethod method, TDitherMethod dither,
                     int quantizeBits, plat::HPALETTE customPalette) {
    TReducer r;
    // A method value past rdCustomPalette leaves palette, lookup and ditherer all null. Callers
    // treat the null ditherer as "produce an empty result".
    if (method > rdCustomPalette) return r;
    r.palette = MethodPalette(method, source, quantizeBits, customPalette);
    // The palette is set first because the lookup may hold its handle. Members are destroyed in
    // reverse order (ditherer, lookup, palette), so nothing outlives what it points to.
    r.lookup = CreateLookup(method, r.palette.get());
    // An empty palette, such as rdCustomPalette with no palette, leaves no ditherer.
    if (r.lookup->Colors() == 0) return r;
    // The ditherer gets the row width up front. The header says a dither past dtBurkes gives an
    // empty result, which callers detect through a null ditherer.
    r.ditherer = CreateDitherer(dither, source.width, *r.lookup);
    return r;
}

// The reduction of a 24-bit picture given by its rows (not rdNone).
std::unique_ptr<plat::TBitmap> ReduceSourceRows(const TSourceRows& source, TReductionMethod method,
                                                TDitherMethod dither, int quantizeBits,
                                                plat::HPALETTE customPalette) {
    auto result = std::make_unique<plat::TBitmap>();
    const TReducer r = MakeReducer(source, method, dither, quantizeBits, customPalette);
    // The result stays an empty bitmap.
    if (!r.ditherer) return result;
    TDIBWriter writer(*result, plat::pf8bit, source.width, source.height, r.palette.get());
    // Each row pointer is valid only until the next rows call, so the ditherer consumes row y
    // before row y+1 is requested.
    for (int32_t y = 0; y < source.height; ++y)
        r.ditherer->DitherRow(source.rows(y), writer.ScanLine(y));
    // Finish comes only after every scan line has been written.
    writer.Finish();
    return result;
}

} // namespace

std::vector<plat::TPaletteEntry> SystemQuantizedPalette(plat::TBitmap& source24) {
    // The lambda captures source24 by reference, so the rows stay valid only while source24 lives.
    // Each ScanLine is treated as packed B, G, R bytes.
    const TBgrRows rows = [&](int32_t y) {
        return static_cast<const uint8_t*>(source24.ScanLine(y));
    };
    return SystemQuantized({source24.Width(), source24.Height(), rows});
}

std::unique_ptr<plat::TBitmap> ReduceBitmap(plat::TBitmap& source, TReductionMethod method,
                                            TDitherMethod dither, int quantizeBits,
                                            plat::HPALETTE customPalette) {
    // The copy, not source, is switched to 24 bits.
    if (method == rdNone) {
        auto result = std::make_unique<plat::TBitmap>();
        result->Assign(source);
        result->SetPixelFormat(plat::pf24bit);
        return result;
    }
    TDIBReader reader(source, plat::pf24bit);
    // The rows capture reader by reference. Reader lives until ReduceSourceRows returns, which is
    // as long as the ditherer reads the rows.
    const TBgrRows rows = [&](int32_t y) {
        return static_cast<const uint8_t*>(reader.ScanLine(y));
    };
    return ReduceSourceRows({source.Width(), source.Height(), rows}, method, dither, quantizeBits,
                            customPalette);
}

std::vector<plat::TPaletteEntry> ReduceRowsToIndices(int32_t width, int32_t height,
                                                     TReductionMethod method, TDitherMethod dither,
                                                     int quantizeBits, plat::HPALETTE customPalette,
                                                     const TBgrRows& rows,
                                                     std::vector<uint8_t>& indices) {
    if (method == rdNone) return {};
    const TSourceRows source{width, height, rows};
    const TReducer r = MakeReducer(source, method, dither, quantizeBits, customPalette);
    // The reducer is built before the size checks, so an empty palette returns {} even for bad
    // dimensions.
    if (!r.ditherer) return {};
    // The bitmap's limits and messages: its rows padded to 4 bytes, in a
    // stream whose size is held in 32 bits.
    if (width <= 0 || height <= 0) throw GIFException("Invalid image dimensions");
    // A row takes (width + 3) rounded down to a multiple of 4 bytes. For example, width 10 gives
    // 13 / 4 * 4 = 12 bytes, and height 100 then gives a 1200-byte pixel block. Overflow in either
    // step yields nullopt.
    const auto stride = plat::CheckedAdd(width, 3);
    const auto dib = stride ? plat::CheckedMul(*stride / 4 * 4, height) : std::nullopt;
    // The 2048 bytes kept below INT32_MAX leave room for the headers and colour table in the
    // 32-bit stream size.
    if (!dib || *dib > INT32_MAX - 2048)
        throw plat::EOutOfMemory("Failed to allocate memory for GIF DIB");
    try {
        // The product is taken in size_t, so width × height cannot overflow int. An allocation
        // failure is reported with the same message the bitmap would raise.
        indices.assign(size_t(width) * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        throw plat::EOutOfMemory("Failed to allocate memory for GIF DIB");
    }
    for (int32_t y = 0; y < height; ++y)
        r.ditherer->DitherRow(rows(y), indices.data() + size_t(y) * size_t(width));
    // The bitmap's colour table: the palette, then black.
    std::vector<plat::TPaletteEntry> table(256);
    (void)plat::GetPaletteEntries(r.palette.get(), 0, 256, table.data());
    return table;
}

std::unique_ptr<plat::TBitmap> ReduceRows(int32_t width, int32_t height, TReductionMethod method,
                                          TDitherMethod dither, int quantizeBits,
                                          plat::HPALETTE customPalette, const TBgrRows& rows) {
    // Without the whole picture there is nothing to copy at 24 bits, so rdNone gives an empty
    // bitmap.
    if (method == rdNone) return std::make_unique<plat::TBitmap>();
    return ReduceSourceRows({width, height, rows}, method, dither, quantizeBits, customPalette);
}

} // namespace kv

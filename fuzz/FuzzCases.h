#pragma once
// The checks the fuzzers run, shared with the replay programs and with the
// unit tests that replay saved inputs. Each returns an empty string when the
// case holds, else what went wrong.
#include "support/PngTestSupport.h"

#include "imagelib/LinearBitmap.h"
#include "platform/core/Bitmap.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Palette.h"
#include "platform/core/Stream.h"
#include "png/PNGLoader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kvfuzz {

// Deflates the input, handed over in pieces whose size the first byte picks
// (0: one call), and checks that zlib inflates it back exactly.
inline std::string DeflateRoundTrip(const uint8_t* data, size_t size) {
    const kvtest::Bytes input(data, data + size);
    const kvtest::Bytes packed = kvtest::Deflate(input, size > 0 ? data[0] * 37u : 0);
    const auto back = kvtest::InflateRaw(packed);
    if (!back) return "zlib rejects the stream";
    if (*back != input) return "inflated bytes differ";
    return "";
}

// A picture made from the input: byte 0 picks the kind and the container
// (PNG or MNG), byte 1 the width; the rest, cycled, fills the palette and the
// pixels. libpng must decode exactly these pixels.
inline std::string PngRoundTrip(const uint8_t* data, size_t size) {
    if (size < 3) return "";
    static const plat::TPixelFormat kFormats[4] = {plat::pf8bit, plat::pf8bit, plat::pf16bit,
                                                   plat::pf24bit};
    const plat::TPixelFormat pf = kFormats[data[0] & 3];
    const bool greyRamp = (data[0] & 3) == 0;
    const bool mng = data[0] & 4;
    const int32_t width = 1 + data[1] % 97;
    const uint8_t* fill = data + 2;
    const size_t fillSize = size - 2;
    const int32_t height = int32_t(std::clamp<size_t>(fillSize / size_t(width), 1, 300));

    kv::TLinearBitmap bmp;
    bmp.Allocate(width, height, pf);
    for (int32_t i = 0; i < bmp.Size; ++i)
        bmp.Data[i] = fill[size_t(i) % fillSize];
    if (pf == plat::pf8bit) {
        for (int i = 0; i < 768; ++i)
            bmp.Palette[i] = greyRamp ? uint8_t(i / 3) : fill[size_t(i * 7) % fillSize];
    }
    kv::TMemStream out;
    kv::TPNGLoader().SaveToStream(out, mng ? "MNG" : "PNG", bmp);
    const kvtest::DecodedPng d = kvtest::DecodePng(kvtest::StreamBytes(out), mng);
    if (!d.Error.empty()) return "libpng: " + d.Error;
    kvtest::Bytes expected;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bmp.RowPointer(y);
        for (int32_t x = 0; x < width; ++x) {
            if (pf == plat::pf24bit)
                expected.insert(expected.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
            else if (pf == plat::pf16bit)
                expected.insert(expected.end(), {row[2 * x + 1], row[2 * x]});
            else
                expected.push_back(row[x]);
        }
    }
    if (d.Pixels != expected) return "decoded pixels differ";
    return "";
}

// A Windows bitmap file from outside (a file, the clipboard): the reader
// either refuses it with "Bitmap image is not valid", leaving the bitmap as it
// was, or reads a bitmap that saves and reads back to the same format, size,
// palette (padded with black to 2^bits entries) and rows, and saves again to
// the same bytes.
inline std::string BitmapFileRoundTrip(const uint8_t* data, size_t size) {
    plat::TMemoryStream in;
    in.Bytes().assign(data, data + size);
    plat::TBitmap bitmap;
    bitmap.SetPixelFormat(plat::pf8bit);
    bitmap.SetSize(3, 2);
    try {
        bitmap.LoadFromStream(in);
    } catch (const plat::EInvalidGraphic& e) {
        if (e.Message() != "Bitmap image is not valid") return "refused with: " + e.Message();
        if (bitmap.Width() != 3 || bitmap.Height() != 2 || bitmap.PixelFormat() != plat::pf8bit)
            return "a refused file changed the bitmap";
        return "";
    }
    const auto rows = [](const plat::TBitmap& b) {
        std::vector<uint8_t> bytes;
        const size_t used = (size_t(b.Width()) * size_t(b.BitsPerPixel()) + 7) / 8;
        for (int32_t y = 0; y < b.Height(); ++y)
            bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + used);
        return bytes;
    };
    const auto colours = [](const plat::TBitmap& b) {
        std::vector<plat::TPaletteEntry> entries(256);
        const int n =
            b.Palette() ? plat::GetPaletteEntries(b.Palette(), 0, 256, entries.data()) : 0;
        std::vector<uint8_t> rgb;
        for (int i = 0; i < n; ++i)
            rgb.insert(rgb.end(), {entries[i].peRed, entries[i].peGreen, entries[i].peBlue});
        return rgb;
    };
    plat::TMemoryStream saved;
    bitmap.SaveToStream(saved);
    saved.SetPosition(0);
    plat::TBitmap back;
    try {
        back.LoadFromStream(saved);
    } catch (const plat::Exception& e) {
        return "the saved file does not read back: " + e.Message();
    }
    if (back.Width() != bitmap.Width() || back.Height() != bitmap.Height())
        return "size differs after saving";
    if (back.PixelFormat() != bitmap.PixelFormat()) return "pixel format differs after saving";
    if (rows(back) != rows(bitmap)) return "rows differ after saving";
    if (bitmap.BitsPerPixel() <= 8) {
        // The saved colour table has 2^bits entries, a short palette padded
        // with black.
        std::vector<uint8_t> expected = colours(bitmap);
        expected.resize(size_t(3) << bitmap.BitsPerPixel(), 0);
        if (colours(back) != expected) return "palette differs after saving";
    }
    plat::TMemoryStream again;
    back.SaveToStream(again);
    if (again.Bytes() != saved.Bytes()) return "saving again gives other bytes";
    return "";
}

} // namespace kvfuzz

#include "imagelib/BMPLoader.h"

#include "imagelib/PlatformStream.h"
#include "platform/core/Bitmap.h"
#include "platform/core/RowConversion.h"

#include <cstring>
#include <functional>
#include <vector>

namespace kv {

namespace {

// The rows go from the linear bitmap straight into the file, as the platform
// bitmap it would otherwise be copied into writes them (16-bit grey as its
// upper byte on the grey ramp).
void WriteRows(plat::TStream& out, const TLinearBitmap& bitmap) {
    if (!bitmap.Present) return;
    const bool grey16 = bitmap.PixelFormat == plat::pf16bit;
    const int bits = grey16 ? 8 : bitmap.PixelSize * 8;
    std::vector<plat::TPaletteEntry> colours;
    if (bits == 8) {
        const uint8_t* table = grey16 ? GrayPalette : bitmap.Palette;
        for (int i = 0; i < 256; ++i)
            colours.push_back({table[3 * i + 2], table[3 * i + 1], table[3 * i], 1});
    }
    const size_t rowBytes = size_t(bitmap.Width) * size_t(bits / 8);
    plat::SaveBitmapFileRows(out, bitmap.Width, bitmap.Height, bits, colours,
                             [&](int32_t row, uint8_t* into) {
                                 const uint8_t* s = bitmap.RowPointer(row);
                                 if (!grey16) {
                                     std::memcpy(into, s, rowBytes);
                                     return;
                                 }
                                 for (int32_t x = 0; x < bitmap.Width; ++x)
                                     into[x] = s[2 * x + 1];
                             });
}

// The platform's bitmap writer on one of the library's streams.
void WithPlatformStream(TBaseStream& stream, const std::function<void(plat::TStream&)>& write) {
    if (auto* seekable = dynamic_cast<TSeekableStream*>(&stream)) {
        TSeekablePlatformStream adapter(seekable);
        write(adapter);
    } else {
        // The bitmap writer never seeks, so a plain stream serves as well.
        TPlatformStream adapter(&stream);
        write(adapter);
    }
}

} // namespace

void TBMPLoader::SaveToStream(TBaseStream& stream, const std::string&, TLinearBitmap& bitmap) {
    WithPlatformStream(stream, [&](plat::TStream& out) { WriteRows(out, bitmap); });
}

void TBMPLoader::SaveRowsToFile(const std::string& fileName, const std::string& ext,
                                plat::IRowSource& rows) {
    const int32_t width = rows.Width(), height = rows.Height();
    SaveRowsAs(fileName, ext, rows, plat::TWantedRows::Bgr24,
               [&](TBaseStream& file, plat::TRowReader& reader) {
                   WithPlatformStream(file, [&](plat::TStream& out) {
                       plat::SaveBitmapFileRows(
                           out, width, height, 24, {}, [&](int32_t row, uint8_t* bgr) {
                               std::memcpy(bgr, reader.Row(row), size_t(width) * 3);
                           });
                   });
               });
}

void TBMPLoader::LoadFromStream(TBaseStream& stream, const std::string&, TLinearBitmap& bitmap) {
    plat::TBitmap temporary;
    if (auto* seekable = dynamic_cast<TSeekableStream*>(&stream)) {
        TSeekablePlatformStream adapter(seekable);
        temporary.LoadFromStream(adapter);
    } else {
        // The bitmap reader checks sizes against the stream's length, which
        // only a seekable stream knows: read a plain stream into memory first.
        plat::TMemoryStream memory;
        uint8_t buffer[4096];
        const bool wasStrict = stream.StrictRead;
        stream.SetStrictRead(false);
        for (int32_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;)
            memory.Write(buffer, n);
        stream.SetStrictRead(wasStrict);
        memory.SetPosition(0);
        temporary.LoadFromStream(memory);
    }
    switch (temporary.PixelFormat()) {
    case plat::pf1bit:
    case plat::pf4bit:
        temporary.SetPixelFormat(plat::pf8bit);
        break;
    case plat::pf8bit:
    case plat::pf24bit:
        break;
    default:
        temporary.SetPixelFormat(plat::pf24bit);
        break;
    }
    bitmap.Assign(temporary);
}

} // namespace kv

#include "imagelib/BMPLoader.h"

#include "imagelib/PlatformStream.h"

namespace kv {

void TBMPLoader::SaveToStream(TBaseStream& stream, const std::string&, TLinearBitmap& bitmap) {
    plat::TBitmap temporary;
    bitmap.AssignTo(temporary);
    if (auto* seekable = dynamic_cast<TSeekableStream*>(&stream)) {
        TSeekablePlatformStream adapter(seekable);
        temporary.SaveToStream(adapter);
    } else {
        // The bitmap writer never seeks, so a plain stream serves as well.
        TPlatformStream adapter(&stream);
        temporary.SaveToStream(adapter);
    }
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

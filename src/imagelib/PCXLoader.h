#pragma once
// The PCX format handler: version-5 ZSoft Paintbrush files with run-length
// coding. pf8bit pictures are one plane followed by a 256-colour palette
// trailer; every other format is written as three colour planes per row.
#include "imagelib/BitmapLoaders.h"

namespace kv {

class TPCXLoader : public TBitmapLoader {
public:
    bool CanLoad(const std::string& ext) override { return ext == "PCX"; }
    bool CanSave(const std::string& ext) override { return ext == "PCX"; }
    std::string GetLoadFilter() override { return "Zsoft Paintbrush (*.pcx)|*.pcx"; }

    // Reading is not part of this system: raises EUnsupportedFileFormat.
    void LoadFromStream(TBaseStream& stream, const std::string& ext,
                        TLinearBitmap& bitmap) override;

    // Writes the 128-byte header and the coded rows through a 64 KiB write
    // buffer (flushed into stream, which stays open, also on error).
    // pf16bit pictures are written as their grey high byte and pf32bit ones as
    // their first three bytes, exactly as after ConvertTo(pf24bit); the bitmap
    // itself is not changed. Raises ELinearBitmap "Unsupported pixel format"
    // for an empty bitmap and "PCX pictures are at most 65535 pixels wide"
    // (or "high") when a side exceeds the format's 16-bit fields, both before
    // anything is written.
    void SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) override;
};

} // namespace kv

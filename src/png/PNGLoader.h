#pragma once
// The PNG and MNG format handler of the image library's registry. It writes a
// TLinearBitmap as a PNG datastream (signature, IHDR, PLTE for indexed
// colour, one IDAT, IEND), or as an MNG file: the MNG signature, MHDR, the
// same chunks, MEND.
#include "imagelib/BitmapLoaders.h"

#include <cstdint>
#include <functional>

namespace kv {

class TPNGLoader : public TBitmapLoader {
public:
    TPNGLoader() = default;

    // Exactly "PNG" and "MNG" (the registry passes the extension upper-cased).
    bool CanLoad(const std::string& ext) override;
    bool CanSave(const std::string& ext) override;
    std::string GetLoadFilter() override;

    // Writes the picture; ext "MNG" selects the MNG framing, and for pf24bit
    // the intrapixel differencing of MNG filter method 64 (the bitmap itself is
    // not changed). pf8bit with the grey ramp is written as greyscale, other
    // pf8bit as indexed colour, pf16bit as 16-bit grey, pf24bit as truecolour.
    // Anything else raises ELinearBitmap "Unsupported pixel format" after the
    // 8-byte signature. A seekable stream gets the IDAT length patched in place;
    // any other stream gets the IDAT assembled in memory first. Stream errors
    // propagate; what was written stays written.
    void SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) override;

    // What SaveToFile writes for the library's picture of rows: truecolour
    // rows read one at a time, top first, or the picture itself for 8-bit
    // indices.
    void SaveRowsToFile(const std::string& fileName, const std::string& ext,
                        plat::IRowSource& rows) override;

    // Decoding is not built: raises EUnsupportedFileFormat.
    void LoadFromStream(TBaseStream& stream, const std::string& ext,
                        TLinearBitmap& bitmap) override;

private:
    // SaveToStream of a pf24bit picture whose row y rgb fills as R, G, B.
    void SaveRgbRows(TBaseStream& stream, const std::string& ext, int32_t width, int32_t height,
                     const std::function<void(int32_t, uint8_t*)>& rgb);
};

} // namespace kv

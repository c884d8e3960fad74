#pragma once
// The library's JPEG handler: baseline JPEG through libjpeg, quality 90 unless
// Quality says otherwise, grey pictures as one component.
#include "imagelib/BitmapLoaders.h"
#include "platform/core/JpegCompressor.h"

#include <climits>

namespace kv {

class TJPEGLoader : public TBitmapLoader {
public:
    bool CanLoad(const std::string& ext) override {
        return ext == "JPG" || ext == "JPEG" || ext == "JPE";
    }
    bool CanSave(const std::string& ext) override { return ext == "JPG" || ext == "JPEG"; }
    std::string GetLoadFilter() override {
        return "Joint Picture Expert Group (*.jpg,*.jpeg,*.jpe)|*.jpg;*.jpeg;*.jpe";
    }
    std::string GetSaveFilter() override { return "Joint Picture Expert Group (*.jpg)|*.jpg"; }

    // Reading is not part of this system: raises EUnsupportedFileFormat.
    void LoadFromStream(TBaseStream& stream, const std::string& ext,
                        TLinearBitmap& bitmap) override;

    // Encodes the picture into stream (ext is not used: JPG and JPEG give the
    // same file). Settings: quality Quality (90 when below 1), baseline tables,
    // floating-point DCT, rows top first. A picture is written as one grey
    // component when it is grey: a pf8bit one with the grey ramp palette, any
    // pf16bit one, or a pf24bit/pf32bit one with B = G = R in every pixel.
    // pf16bit and pf32bit pictures are encoded as after ConvertTo(pf24bit);
    // the bitmap itself is not changed.
    // Raises ELinearBitmap "Unsupported pixel format" for an empty bitmap
    // (before writing anything), plat::Exception with libjpeg's message when
    // libjpeg refuses (a side above 65500...), and passes stream errors on.
    void SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) override;

    // What SaveToFile writes for the library's picture of rows, read row by
    // row; only 8-bit indices make that picture. Grey when every pixel is
    // (the first that is not ends the search).
    void SaveRowsToFile(const std::string& fileName, const std::string& ext,
                        plat::IRowSource& rows) override;

    int32_t Quality = 0;
    // Reading side; kept for the handler's interface.
    int32_t MinLoadWidth = INT32_MAX;
    int32_t MinLoadHeight = INT32_MAX;
    int32_t FullWidth = 0;
    int32_t FullHeight = 0;

private:
    void Compress(TBaseStream& stream, int32_t width, int32_t height, bool grey,
                  const plat::TJpegRowSource& rows, plat::TJpegInput input);
};

} // namespace kv

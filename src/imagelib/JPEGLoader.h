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

    // What SaveToStream writes for a picture of width × height pixels whose
    // rows bgrRows hands over top first as 24-bit B, G, R, grey telling
    // whether B = G = R throughout: for pictures that never sit in memory
    // whole. Raises as SaveToStream, and what bgrRows raises.
    // Rows in another order say so with input.
    void SaveRows(TBaseStream& stream, int32_t width, int32_t height, bool grey,
                  const plat::TJpegRowSource& bgrRows,
                  plat::TJpegInput input = plat::TJpegInput::Bgr);
    // The same into fileName, as SaveToFile writes files: the old file stays
    // until the new one is complete.
    void SaveRowsToFile(const std::string& fileName, int32_t width, int32_t height, bool grey,
                        const plat::TJpegRowSource& bgrRows,
                        plat::TJpegInput input = plat::TJpegInput::Bgr);

    int32_t Quality = 0;
    // Reading side; kept for the handler's interface.
    int32_t MinLoadWidth = INT32_MAX;
    int32_t MinLoadHeight = INT32_MAX;
    int32_t FullWidth = 0;
    int32_t FullHeight = 0;
};

} // namespace kv

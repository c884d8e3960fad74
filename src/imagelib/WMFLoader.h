#pragma once
// The metafile handler: wraps the picture in a vector container holding one
// stretched device-independent-bitmap drawing of the whole picture, as an
// enhanced metafile (.emf) or a placeable Windows metafile (.wmf).
#include "imagelib/BitmapLoaders.h"

namespace kv {

class TWMFLoader : public TBitmapLoader {
public:
    bool CanLoad(const std::string& ext) override { return ext == "WMF" || ext == "EMF"; }
    bool CanSave(const std::string& ext) override { return ext == "WMF" || ext == "EMF"; }
    std::string GetLoadFilter() override { return "Windows metafile (*.wmf,*.emf)|*.wmf;*.emf"; }
    std::string GetSaveFilter() override {
        return "Windows metafile (*.wmf)|*.wmf|Windows enhanced metafile (*.emf)|*.emf";
    }

    // Reading is not part of this system: raises EUnsupportedFileFormat.
    void LoadFromStream(TBaseStream& stream, const std::string& ext,
                        TLinearBitmap& bitmap) override;

    // An enhanced metafile when ext starts with "E" (any case), else a
    // placeable Windows metafile; the frame comes from the screen's size in
    // pixels and millimetres. Raises plat::Exception "Unsupported pixel format"
    // for an empty bitmap, and ELinearBitmap "WMF pictures are at most 32767
    // pixels wide" (or "high") for a WMF side above 32767, or "Invalid bitmap
    // size" for a picture the format cannot hold otherwise, all before
    // anything is written; stream errors pass through.
    void SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) override;
};

} // namespace kv

#pragma once
// Windows bitmap files: the platform bitmap writes and reads the layout; this
// handler moves pixels between it and the linear bitmap.
#include "imagelib/BitmapLoaders.h"

namespace kv {

class TBMPLoader : public TBitmapLoader {
public:
    bool CanLoad(const std::string& ext) override { return ext == "BMP"; }
    bool CanSave(const std::string& ext) override { return ext == "BMP"; }
    std::string GetLoadFilter() override { return "Windows bitmap (*.bmp)|*.bmp"; }
    void LoadFromStream(TBaseStream& stream, const std::string& ext,
                        TLinearBitmap& bitmap) override;
    // An empty bitmap writes nothing.
    void SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) override;
};

} // namespace kv

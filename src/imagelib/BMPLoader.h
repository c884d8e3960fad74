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

    // What SaveToFile writes for the library's picture of rows: 24-bit rows
    // read from the bottom up, or the picture itself for 8-bit indices.
    void SaveRowsToFile(const std::string& fileName, const std::string& ext,
                        plat::IRowSource& rows) override;
};

} // namespace kv

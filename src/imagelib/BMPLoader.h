#pragma once
// Windows bitmap files: the platform bitmap writes and reads the layout; this
// handler moves pixels between it and the linear bitmap.
#include "imagelib/BitmapLoaders.h"

#include <cstdint>
#include <functional>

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

    // What SaveToStream writes for a pf24bit picture of width × height pixels
    // whose row r (asked for bottom up) fill writes as B, G, R: for pictures
    // that never sit in memory whole.
    void SaveBgrRows(TBaseStream& stream, int32_t width, int32_t height,
                     const std::function<void(int32_t row, uint8_t* bgr)>& fill);
};

} // namespace kv

#pragma once
// HIPS images: known to the registry as a readable format only, so that the
// save filter and the loader lookup see it; nothing on the save road uses it.
#include "imagelib/BitmapLoaders.h"

namespace kv {

class THIPSLoader : public TBitmapLoader {
public:
    bool CanLoad(const std::string& ext) override { return ext == "HIP" || ext == "HIPS"; }
    bool CanSave(const std::string&) override { return false; }
    std::string GetLoadFilter() override { return "HIPS image (*.hips)|*.hips;*.hip"; }
    std::string GetSaveFilter() override { return ""; }
    // This program reads no images; raises EUnsupportedFileFormat.
    void LoadFromStream(TBaseStream& stream, const std::string& ext,
                        TLinearBitmap& bitmap) override;
    void SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) override;
};

} // namespace kv

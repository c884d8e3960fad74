#pragma once
// The plug-in handler: answers for the formats that plug-in modules beside the
// program offer. It is registered first, so a module's formats win over the
// built-in handlers. Until modules are scanned it offers nothing.
#include "imagelib/BitmapLoaders.h"

#include <string>
#include <vector>

namespace kv {

class TImageDLLLoader : public TBitmapLoader {
public:
    // The joined load and save filters of the loaded modules; the default
    // substring test of the base class decides CanLoad/CanSave.
    std::string GetLoadFilter() override { return Join(loadFilters_); }
    std::string GetSaveFilter() override { return Join(saveFilters_); }

protected:
    static std::string Join(const std::vector<std::string>& filters);
    std::vector<std::string> loadFilters_;
    std::vector<std::string> saveFilters_;
};

} // namespace kv

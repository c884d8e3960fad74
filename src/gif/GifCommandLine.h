#pragma once
// The command line's names for the GIF writer's reduction and dither methods.
#include "gif/GIFTypes.h"

#include <string>

namespace kv {

// Names accepted by --gif-reduction: "none", "system20", "halftone", "gray4",
// "monochrome", "gray256", "web216", "quantize", "quantize-system" (a custom
// palette cannot be given on the command line). Raises plat::Exception naming
// the valid names for anything else.
TReductionMethod ReductionFromName(const std::string& name);
// Names accepted by --gif-dither: "nearest", "floyd-steinberg", "stucki",
// "sierra", "jajuni", "stevenson-arce", "burkes", and "none" for "nearest".
TDitherMethod DitherFromName(const std::string& name);
// The valid names, comma-separated, for the usage text.
std::string ReductionNames();
std::string DitherNames();

} // namespace kv

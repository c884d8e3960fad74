#pragma once
// Internal to platform/core: nearest-pixel copying between surfaces, the one
// routine behind BitBlt, StretchDIBits, CopyRect and drawing a bitmap.
#include "platform/core/DeviceContext.h"

#include <vector>

namespace plat::detail {

// Pixels of part of a source: area (in source coordinates) as B, G, R, x rows.
struct TSourcePixels {
    TRect area;
    std::vector<uint8_t> bgrx;
};

// Copies source rectangle s into destination rectangle d of dst, each
// destination pixel taking the source pixel under its centre. Destination
// pixels outside dst, or whose source pixel lies outside src.area, are left as
// they are. Empty or inverted rectangles draw nothing.
void StretchInto(TDeviceContext& dst, const TRect& d, const TSourcePixels& src, const TRect& s);

// The same from another surface (the part of s inside it).
void StretchCopy(TDeviceContext& dst, const TRect& d, const TDeviceContext& src, const TRect& s);

} // namespace plat::detail

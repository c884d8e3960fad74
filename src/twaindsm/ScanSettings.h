#pragma once
// The scan settings a program sets through TWAIN capabilities, carried to
// the SANE options behind them:
//
//   ICAP_XRESOLUTION  -> "resolution" (dots per inch)
//   ICAP_PIXELTYPE    -> "mode" (the device's colour, grey or line-art
//                        choice) and "depth" 8, or 1 for line art; a device
//                        without a line-art mode scans grey at depth 1
//   ICAP_FRAMES       -> "tl-x", "tl-y", "br-x", "br-y" (millimetres or
//                        pixels, as the device measures them)
//   CAP_FEEDERENABLED -> "source": the first choice that names a feeder, or
//                        the first that does not
//
// Each returns TWCC_SUCCESS, or the condition the source reports: a value
// the device cannot take (outside its range, no such choice) is
// TWCC_BADVALUE, a device without the option TWCC_CAPUNSUPPORTED.
#include "twain/twainh.h"
#include "twaindsm/SaneApi.h"

#include <string>

namespace twaindsm {

TW_UINT16 SetResolutionOption(const TSaneApi& sane, SANE_Handle handle, double dotsPerInch);
TW_UINT16 SetPixelTypeOption(const TSaneApi& sane, SANE_Handle handle, TW_UINT16 pixelType);
TW_UINT16 SetFrameOption(const TSaneApi& sane, SANE_Handle handle, const TW_FRAME& inches);
TW_UINT16 SetFeederOption(const TSaneApi& sane, SANE_Handle handle, bool enabled);

// Whether a paper source's name is a document feeder's.
bool NamesFeeder(const std::string& source);

} // namespace twaindsm

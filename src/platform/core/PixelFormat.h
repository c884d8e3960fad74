#pragma once
#include <cstdint>

namespace plat {

enum TPixelFormat : uint8_t {
    pfDevice = 0,
    pf1bit = 1,
    pf4bit = 2,
    pf8bit = 3,
    pf15bit = 4,
    pf16bit = 5,
    pf24bit = 6,
    pf32bit = 7,
    pfCustom = 8,
};

enum TBitmapHandleType : uint8_t { bmDIB, bmDDB };

// Bits per pixel of a device-independent format (0 for pfDevice and pfCustom).
int BitsOfPixelFormat(TPixelFormat pf);
// Name as the command line spells it: "pf24bit", "device"...
const char* PixelFormatName(TPixelFormat pf);

} // namespace plat

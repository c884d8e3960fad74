/*
 * Works out the padded row size of device-independent bitmaps, and maps each pixel format to its
 * stored bits per pixel and to a display name.
 */
#include "platform/core/Dib.h"

#include "platform/core/Exceptions.h"
#include "platform/core/PixelFormat.h"

namespace plat {

int32_t DibStride(int32_t width, int bitCount) {
    if (width < 0 || bitCount < 1 || bitCount > 32) throw EInvalidGraphic("Invalid bitmap size");
    // Computed in 64 bits so that a wide row cannot overflow before the check below; for example,
    // width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes.
    const int64_t bytes = (int64_t(width) * bitCount + 31) / 32 * 4;
    if (bytes > INT32_MAX) throw EInvalidGraphic("Invalid bitmap size");
    return static_cast<int32_t>(bytes);
}

int BitsOfPixelFormat(TPixelFormat pf) {
    switch (pf) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 4;
    case pf8bit:
        return 8;
    case pf15bit:
    // Both formats store 16 bits per pixel.
    case pf16bit:
        return 16;
    case pf24bit:
        return 24;
    case pf32bit:
        return 32;
    default:
        // pfDevice and any other format have no fixed bit count here.
        return 0;
    }
}

const char* PixelFormatName(TPixelFormat pf) {
    switch (pf) {
    case pfDevice:
        return "device";
    case pf1bit:
        return "pf1bit";
    case pf4bit:
        return "pf4bit";
    case pf8bit:
        return "pf8bit";
    case pf15bit:
        return "pf15bit";
    case pf16bit:
        return "pf16bit";
    case pf24bit:
        return "pf24bit";
    case pf32bit:
        return "pf32bit";
    default:
        return "custom";
    }
}

} // namespace plat

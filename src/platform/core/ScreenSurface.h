#pragma once
// A surface that stands in for the screen while the area-selection overlay is
// up: what the screen's device context draws and reads then is the overlay's
// picture, so XOR focus frames are seen over the frozen screen.
#include <cstdint>

namespace plat {

class IScreenSurface {
public:
    virtual ~IScreenSurface() = default;
    virtual void ReadSurface(int32_t x, int32_t y, int32_t width, int32_t height,
                             uint8_t* bgrx) = 0;
    virtual void WriteSurface(int32_t x, int32_t y, int32_t width, int32_t height,
                              const uint8_t* bgrx) = 0;
    // Inverts one pixel exactly (the stored index bits on a colormapped screen).
    virtual void InvertSurfacePixel(int32_t x, int32_t y) = 0;
};

} // namespace plat

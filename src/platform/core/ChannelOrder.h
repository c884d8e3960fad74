#pragma once
// Reordering 8-bit colour channels between the bitmaps' blue, green, red and
// the red, green, blue that file formats store. A screen-sized picture is 2
// million pixels, so the copy runs 16 bytes at a time where the processor
// can shuffle bytes.
#include <cstdint>

namespace plat {

// Copies count 3-byte pixels from in to out with the first and third byte of
// each swapped (B, G, R to R, G, B and back). in and out must not overlap.
void SwapRedBlue24(const uint8_t* in, int32_t count, uint8_t* out);

// Copies count 4-byte pixels B, G, R, x from in to out as 3-byte R, G, B.
void Bgrx32ToRgb24(const uint8_t* in, int32_t count, uint8_t* out);

// Copies count 4-byte pixels B, G, R, x from in to out as 3-byte B, G, R.
void Bgrx32ToBgr24(const uint8_t* in, int32_t count, uint8_t* out);

// Copies count 3-byte pixels R, G, B from in to out as 4-byte B, G, R, 255.
void Rgb24ToBgrx32(const uint8_t* in, int32_t count, uint8_t* out);

// Splits count 3-byte pixels B, G, R into three planes of count bytes each.
void SplitBgr24Planes(const uint8_t* in, int32_t count, uint8_t* red, uint8_t* green,
                      uint8_t* blue);

} // namespace plat

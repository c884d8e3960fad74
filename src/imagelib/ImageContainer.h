#pragma once
// Moving pictures across the plug-in interface: a TLinearBitmap lent to a
// module for saving, and the record a module filled on loading turned into a
// TLinearBitmap.
#include "imagelib/LinearBitmap.h"

#include "korvalet/ImagePlugin.h"

namespace kv {

// Fills a zeroed container that lends bitmap's rows and palette to a module:
// pf8bit gives PixelType 1 with the palette, pf24bit gives 3 without one.
// Options stays nullptr for the caller to set. Rows are packed first (the
// interface promises packed rows). Raises ELinearBitmap "Unsupported pixel
// format" for every other format and for a bitmap without pixels.
TImageContainer LendBitmap(TLinearBitmap& bitmap);

// Copies the picture a module returned into bitmap by the load codes:
// 1 -> pf8bit (Palette, or GrayPalette when nil), 0x21 -> pf16bit,
// 3 -> pf24bit, 4 -> pf32bit converted to pf24bit, 0x10 + n (n >= 3) -> pf24bit
// from planes 0, 1, 2 as blue, green, red. Raises ELinearBitmap "Unsupported
// bitmap format" when the low four bits are 0, "Unsupported pixel format" for
// any other code (planar with fewer than three planes included), "Invalid
// bitmap size" for sizes out of range, "Error in bitmap data" when Pixels is
// nil. Does not raise the colour-plane message; the caller does, last.
void AdoptContainer(const TImageContainer& container, TLinearBitmap& bitmap);

// Components a module announced through Options, stored in the bytes of a
// pf24bit picture in component order (byte 0 is Y or L). Both turn the picture
// into blue, green, red in place; other formats are left alone.
// YCbCr: full-range ITU-R BT.601 as JFIF uses it.
void ConvertYCbCrToRGB(TLinearBitmap& bitmap);
// Lab: L scaled from 0..100 to 0..255, a and b offset by 128, D65 white, sRGB.
void ConvertLabToRGB(TLinearBitmap& bitmap);

} // namespace kv

#pragma once
// The pixel copies behind the snapshot commands: freezing the whole screen,
// cropping the selection out of the frozen picture, and grabbing a screen
// rectangle into a new bitmap that carries the system palette. Every capture
// reads the screen it is given; nothing is scaled.
#include "platform/core/Bitmap.h"
#include "platform/core/Screen.h"

#include <memory>

namespace kv {

class TForm2;

// One block copy (SRCCOPY) of source rectangle r of src to (dstX, dstY) of dst.
void BlitRect(plat::HDC src, plat::HDC dst, int32_t dstX, const plat::TRect& r, int32_t dstY);

// Copies the whole screen into screenImage (screen-sized since start-up).
void FreezeScreen(plat::IScreen& screen, plat::TBitmap& screenImage);

// Resizes result to the overlay's selection and copies exactly those pixels
// of screenImage into it. Called only when the corners differ in both x and y.
void CropSelection(plat::TBitmap& screenImage, plat::TBitmap& result, const TForm2& overlay);

// The screen rectangle as a new device-dependent bitmap with a 256-entry
// palette from the system palette (all black on a true-colour screen). Parts
// of the rectangle off the screen are black.
//
// A device-dependent bitmap takes its depth from the installed screen (the
// platform's device format), so the screen read must be the installed one
// while the capture is made; the pixels and the palette come from `screen`.
std::unique_ptr<plat::TBitmap> CaptureScreen(plat::IScreen& screen, const plat::TRect& rect);
std::unique_ptr<plat::TBitmap> CaptureFullScreen(plat::IScreen& screen);
// The bitmap that cropping rect out of a frozen screen gives (no palette
// attached), read from the screen for that rectangle alone.
std::unique_ptr<plat::TBitmap> CaptureScreenArea(plat::IScreen& screen, const plat::TRect& rect);

// Makes a capture independent of the screen it came from, for a caller that
// closes the screen before the picture is used. On a colormapped screen a
// device-dependent bitmap holds colormap indices, which the next screen (or
// none) would read through another colormap: such a bitmap becomes pf8bit
// with the colours of its grab as palette (its own palette where the grab
// attached the system palette, else the screen's colormap now). Every other
// bitmap is left as it is. Call it while the screen is still installed.
void DetachFromScreen(plat::TBitmap& capture);

} // namespace kv

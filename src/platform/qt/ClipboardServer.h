#pragma once
// Keeps a picture on the desktop clipboard after the command that made it has
// ended: a background process of its own, without a window, offers the
// picture (image/png and the other image formats Qt serves) until another
// program takes the clipboard over, then ends.
#include "platform/core/Bitmap.h"

namespace plat {

// Returns once the background process owns the clipboard. Raises
// plat::Exception with the reason when it cannot (no display, no clipboard).
// The calling process must not have a Qt application of its own.
void ServeClipboardInBackground(const TBitmap& bitmap);

} // namespace plat

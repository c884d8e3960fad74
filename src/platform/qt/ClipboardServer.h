#pragma once
// Keeps a picture on the desktop clipboard after the command that made it has
// ended: a background process of its own, without a window, offers the
// picture (image/png and the other image formats Qt serves) until another
// program takes the clipboard over, then ends. In a Wayland session that
// process is wl-copy, serving image/png (a client without the keyboard focus
// cannot take the clipboard there).
#include "platform/core/Bitmap.h"

namespace plat {

// Returns once the background process owns the clipboard. Raises
// plat::Exception with the reason when it cannot (no display, no clipboard).
// Outside a Wayland session with wl-copy, the calling process must not have a
// Qt application of its own.
void ServeClipboardInBackground(const TBitmap& bitmap);

} // namespace plat

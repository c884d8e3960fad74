#pragma once
// The clipboard keeper: the run of the program that the window starts when
// it ends while its picture is on the clipboard (see
// platform/qt/ClipboardHandOver.h). It reads the picture and leaves it to
// the background clipboard server, then ends.
#include "platform/core/Bitmap.h"

#include <functional>
#include <ostream>

namespace kv {

// Reads a Windows bitmap file from the descriptor (to its end) and hands the
// picture to serve. Returns the exit status: 0 once served, 1 when the input
// is no picture (a terminal included) or serving failed; the reason goes to
// err.
int KeepClipboardPicture(int fd, std::ostream& err,
                         const std::function<void(const plat::TBitmap&)>& serve);

} // namespace kv

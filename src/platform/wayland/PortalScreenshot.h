#pragma once
// One picture of the whole desktop through the XDG desktop portal
// (org.freedesktop.portal.Screenshot on the session bus), without the
// portal's own dialog. The portal answers through a request object's
// Response signal, which is subscribed before the call so that no answer is
// missed, and only from the portal's own bus name. Needs a Qt application
// object (the answer arrives through its event loop).
#include "platform/core/Bitmap.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace plat {

// Reads the portal's picture file into a bitmap (the program's picture
// reader: ImageImport's ReadImageFile).
using TPictureFileReader = std::function<std::unique_ptr<TBitmap>(const std::string& fileName)>;

// Takes the picture, reads it with read and removes the portal's file (when
// it is a regular file: the portal writes a fresh one for each request), even
// when reading failed. The picture keeps the portal's pixels: nothing is
// scaled. Raises plat::Exception: no portal on the bus (NoPortalMessage), a
// cancelled or refused request (PortalRefusedMessage), no answer within
// wait, a picture that is not a local file, or the reader's own error.
std::unique_ptr<TBitmap> TakePortalScreenshot(const TPictureFileReader& read,
                                              std::chrono::milliseconds wait);

} // namespace plat

#pragma once
// Pictures between Qt and the platform layer: QImage and TBitmap, and the
// packed device-independent bitmaps the platform clipboard holds.
#include "platform/core/Bitmap.h"
#include "platform/core/MemoryBlocks.h"

#include <QImage>

#include <cstddef>
#include <memory>

namespace plat {

// The bitmap's colours as an opaque 32-bit image of its size (a null image
// for an empty bitmap). Any pixel format: indexed pixels through their colours.
QImage BitmapToQImage(const TBitmap& bitmap);

// The image as a device-dependent bitmap in the screen's format, as the
// clipboard's pictures arrive. Transparent pixels lose their alpha.
std::unique_ptr<TBitmap> QImageToDeviceBitmap(const QImage& image);

// A packed DIB (header, colour table or masks, rows) read into an image; a
// null image when the block is malformed or shorter than its header says.
QImage DibToQImage(const void* dib, size_t size);

// The image as a packed DIB of a device-dependent bitmap in a new global block
// that the caller owns; nullptr for a null image. Raises EOutOfMemory when the
// block cannot be had.
HGLOBAL QImageToDib(const QImage& image);

} // namespace plat

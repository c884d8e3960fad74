#pragma once
// A packed device-independent bitmap (header, colour table, rows) as it comes
// from a scanner source, turned into a device-dependent bitmap compatible with
// the screen. The block comes from outside the program, so every size in it is
// checked against the block before a byte is read.
#include "platform/core/MemoryBlocks.h"

namespace plat {
class TBitmap;
}

namespace twain {

// Fills bitmap (pfDevice, no palette) with the picture of the block: 1, 4, 8,
// 16 (5-5-5), 24 and 32 bits, BI_RGB, bottom-up or top-down rows. Raises
// plat::EInvalidGraphic "Bitmap image is not valid" for anything else or for a
// block shorter than its header says.
void LoadDeviceBitmapFromDib(plat::HGLOBAL dib, plat::TBitmap& bitmap);

} // namespace twain

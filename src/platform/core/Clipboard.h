#pragma once
// The platform clipboard: one picture at a time, held as a packed
// device-independent bitmap (header, colour table, bottom-up rows) in a global
// memory block. The Qt backend offers it to other programs (image/png at least)
// and reads what they offer; the headless backend keeps it in memory.
#include "platform/core/MemoryBlocks.h"

namespace plat {

class TBitmap;

class IClipboard {
public:
    virtual ~IClipboard() = default;
    // OpenClipboard / CloseClipboard: false when another open is in progress.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Removes the picture (and whatever else the clipboard holds).
    virtual void Empty() = 0;
    // Takes ownership of a block holding a packed DIB (CF_DIB) and offers it.
    virtual void SetDib(HGLOBAL dib) = 0;
    // A copy of the current picture as a packed DIB in a new block the caller
    // owns; nullptr when the clipboard holds no picture.
    virtual HGLOBAL GetDib() = 0;
    virtual bool HasPicture() = 0;
};

// The bitmap as a packed DIB (40-byte header, colour table, bottom-up rows at
// the bitmap's own depth) in a new global block the caller owns. Raises
// plat::EInvalidGraphic for an empty bitmap, plat::EOutOfMemory when the block
// cannot be had.
HGLOBAL PackBitmapAsDib(const TBitmap& bitmap);
// Decodes a packed DIB of `size` bytes (1, 4, 8, 16, 24 or 32 bits, BI_RGB,
// or 16/32 bits with BI_BITFIELDS) into bitmap as a device-dependent bitmap
// compatible with the screen, no palette. Every size in the header is checked
// against `size`; raises plat::EInvalidGraphic "Bitmap image is not valid"
// for anything else.
void UnpackDibToBitmap(const void* dib, size_t size, TBitmap& bitmap);

// Puts a bitmap on the clipboard (with its palette), replacing what was there:
// the platform's clipboard Assign. Raises plat::Exception "Cannot open
// clipboard" when it is busy, and what PackBitmapAsDib raises.
void CopyBitmapToClipboard(const TBitmap& bitmap);
// The clipboard's picture as a device-dependent bitmap compatible with the
// screen, no palette; false (bitmap unchanged) when there is none. Raises what
// UnpackDibToBitmap raises for a malformed picture.
bool AssignBitmapFromClipboard(TBitmap& bitmap);

} // namespace plat

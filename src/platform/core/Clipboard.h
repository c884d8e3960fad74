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

// Puts a bitmap on the clipboard (with its palette), replacing what was there:
// the platform's clipboard Assign. Raises plat::Exception when it cannot.
void CopyBitmapToClipboard(const TBitmap& bitmap);
// The clipboard's picture as a device-dependent bitmap compatible with the
// screen, no palette; false (bitmap unchanged) when there is none.
bool AssignBitmapFromClipboard(TBitmap& bitmap);

} // namespace plat

#pragma once
// The desktop as the compositor copied it: each output's frame left where
// the copy put it (shared memory), placed in the picture of the whole
// desktop. A writer reads its rows there, in place where it can; a bitmap is
// made of them only for whoever needs one.
#include "platform/core/Bitmap.h"
#include "platform/core/DeviceContext.h"
#include "platform/core/RowSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

// One output's frame: 32-bit pixels, little-endian x-R-G-B words (bytes B,
// G, R, x), or with red and blue swapped (bytes R, G, B, x).
struct TCopiedFrame {
    TRect At;                        // where it lies in the picture
    const uint8_t* Pixels = nullptr; // the first row the compositor wrote
    size_t Stride = 0;
    bool RedBlueSwapped = false;
    bool BottomUp = false;              // the compositor wrote the rows upside down
    std::shared_ptr<const void> Keeper; // keeps Pixels valid
};

class TCopiedDesktop {
public:
    // Frames outside width x height, or smaller than their place, are not
    // taken: the caller checks them.
    TCopiedDesktop(int32_t width, int32_t height, std::vector<TCopiedFrame> frames);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

    // Row y of the picture from column x on, width pixels as B, G, R, x:
    // the frame's own row where one frame in its order holds them all, else
    // put together in scratch (width * 4 bytes), black where no output lies.
    // Inside the picture only.
    const uint8_t* Row(int32_t x, int32_t y, int32_t width, uint8_t* scratch) const;

    // The whole picture as a 32-bit device bitmap.
    std::unique_ptr<TBitmap> ToBitmap() const;

private:
    const uint8_t* FrameRow(const TCopiedFrame& frame, int32_t y) const;
    int32_t width_, height_;
    std::vector<TCopiedFrame> frames_;
};

// The rows of rect (inside the picture) for a writer, keeping the desktop's
// frames while the source lives.
std::unique_ptr<IRowSource> LendDesktopRows(std::shared_ptr<const TCopiedDesktop> desktop,
                                            const TRect& rect);

} // namespace plat

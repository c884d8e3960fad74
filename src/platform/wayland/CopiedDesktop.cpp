/*
 * Serves rows of the desktop picture from the compositor's frames. A row is lent in place when one
 * frame that is not red-blue swapped covers the whole span; otherwise it is assembled in the
 * caller's scratch buffer. ToBitmap copies every row into a device bitmap. LendDesktopRows wraps a
 * rectangle as a row source that holds the desktop through a shared pointer, so the frames'
 * Keepers stay alive while a writer reads.
 */
#include "platform/wayland/CopiedDesktop.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace plat {

TCopiedDesktop::TCopiedDesktop(int32_t width, int32_t height, std::vector<TCopiedFrame> frames)
    : width_(width), height_(height), frames_(std::move(frames)) {}

// For a bottom-up frame the picture's first row is the last one in memory: with a frame 1080 rows
// high, y at the frame's top gives an offset of 1079 strides.
const uint8_t* TCopiedDesktop::FrameRow(const TCopiedFrame& frame, int32_t y) const {
    const int32_t row = y - frame.At.Top;
    return frame.Pixels + size_t(frame.BottomUp ? frame.At.Height() - 1 - row : row) * frame.Stride;
}

// The first frame in order that holds the whole span is lent as it lies. A swapped frame never is,
// because its bytes need R and B exchanged first.
const uint8_t* TCopiedDesktop::Row(int32_t x, int32_t y, int32_t width, uint8_t* scratch) const {
    for (const TCopiedFrame& frame : frames_)
        if (!frame.RedBlueSwapped && y >= frame.At.Top && y < frame.At.Bottom &&
            x >= frame.At.Left && x + width <= frame.At.Right)
            return FrameRow(frame, y) + size_t(x - frame.At.Left) * 4;
    // Zeroed first so that columns no frame covers stay black.
    std::memset(scratch, 0, size_t(width) * 4);
    for (const TCopiedFrame& frame : frames_) {
        // The span clipped to this frame: x = 1900 with width 100 against a frame from 1920 to
        // 3840 gives x0 = 1920, x1 = 2000, so 80 pixels land 20 pixels into scratch.
        const int32_t x0 = std::max(x, frame.At.Left), x1 = std::min(x + width, frame.At.Right);
        if (y < frame.At.Top || y >= frame.At.Bottom || x0 >= x1) continue;
        uint8_t* to = scratch + size_t(x0 - x) * 4;
        std::memcpy(to, FrameRow(frame, y) + size_t(x0 - frame.At.Left) * 4, size_t(x1 - x0) * 4);
        // Only the copy in scratch is swapped; the frame's own memory is left as the compositor
        // wrote it.
        if (frame.RedBlueSwapped)
            for (size_t i = 0; i < size_t(x1 - x0) * 4; i += 4)
                std::swap(to[i], to[i + 2]);
    }
    return scratch;
}

std::unique_ptr<TBitmap> TCopiedDesktop::ToBitmap() const {
    auto picture = std::make_unique<TBitmap>();
    picture->SetPixelFormat(pfDevice);
    picture->SetSize(width_, height_);
    std::vector<uint8_t> scratch(size_t(width_) * 4);
    for (int32_t y = 0; y < height_; ++y)
        picture->WriteBGRX(0, y, width_, 1, Row(0, y, width_, scratch.data()));
    return picture;
}

namespace {

class TDesktopRows final : public IRowSource {
public:
    TDesktopRows(std::shared_ptr<const TCopiedDesktop> desktop, const TRect& rect)
        : desktop_(std::move(desktop)), rect_(rect) {
        layout_.Bits = 32;
    }
    int32_t Width() const override { return rect_.Width(); }
    int32_t Height() const override { return rect_.Height(); }
    const TRowLayout& Layout() const override { return layout_; }
    const uint8_t* Row(int32_t y, uint8_t* scratch) override {
        // The source's y counts from the rectangle's top, so it is shifted into picture rows.
        return desktop_->Row(rect_.Left, rect_.Top + y, rect_.Width(), scratch);
    }

private:
    std::shared_ptr<const TCopiedDesktop> desktop_;
    TRect rect_;
    TRowLayout layout_;
};

} // namespace

std::unique_ptr<IRowSource> LendDesktopRows(std::shared_ptr<const TCopiedDesktop> desktop,
                                            const TRect& rect) {
    return std::make_unique<TDesktopRows>(std::move(desktop), rect);
}

} // namespace plat

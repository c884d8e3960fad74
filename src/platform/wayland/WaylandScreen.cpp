/*
 * Serves each screen read in a Wayland session from a picture of the whole desktop. The first read
 * uses a picture or compositor copy taken ahead, and each later read takes a new one. Pixels
 * written or inverted through the screen are kept in two position-keyed maps and laid over every
 * picture. While an overlay surface is set, reads, writes and inversions all go to that surface
 * instead.
 */
#include "platform/wayland/WaylandScreen.h"

#include "platform/core/Exceptions.h"
#include "platform/core/ScreenSurface.h"
#include "platform/wayland/WaylandOutputs.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {
// Puts y in the high 32 bits and x's bits, zero-extended, in the low 32. So x = -1, y = 2 gives (2
// << 32) | 0xFFFFFFFF, and Read's lambda unpacks both values exactly.
int64_t Key(int32_t x, int32_t y) {
    return (int64_t(y) << 32) | uint32_t(x);
}
} // namespace

TWaylandScreen::TWaylandScreen(TTakePicture take, int32_t width, int32_t height)
    : take_(std::move(take)) {
    description_.Width = width;
    description_.Height = height;
    // Millimetres at 96 pixels per inch: the portal tells no physical size.
    description_.WidthMM = int32_t(int64_t(width) * 254 / 960);
    description_.HeightMM = int32_t(int64_t(height) * 254 / 960);
    description_.BitsPerPixel = 32;
}

std::unique_ptr<TWaylandScreen> TWaylandScreen::TakeNow(TTakePicture take,
                                                        const TCopyDesktop& copy) {
    if (std::unique_ptr<TCopiedDesktop> copied = copy ? copy() : nullptr;
        copied && copied->Width() > 0 && copied->Height() > 0) {
        auto screen =
            std::make_unique<TWaylandScreen>(std::move(take), copied->Width(), copied->Height());
        screen->copied_ = std::move(copied);
        // Marks the advance picture or copy as unread, so the first FreshPicture or LendRows uses
        // it instead of taking another.
        screen->waiting_ = true;
        return screen;
    }
    std::unique_ptr<TBitmap> picture = take();
    if (!picture || picture->Empty())
        throw Exception("Cannot capture the screen: the desktop gave an empty picture");
    auto screen =
        std::make_unique<TWaylandScreen>(std::move(take), picture->Width(), picture->Height());
    screen->picture_ = std::move(picture);
    screen->waiting_ = true;
    return screen;
}

const TBitmap& TWaylandScreen::FreshPicture() {
    // The copy becomes a bitmap only on the first read, and is then dropped so it is never
    // converted twice.
    if (waiting_ && copied_) {
        picture_ = copied_->ToBitmap();
        copied_.reset();
    }
    // Every read after the first takes a new picture, as does a read after LendRows took the copy
    // away.
    if (!waiting_ || !picture_) {
        std::unique_ptr<TBitmap> picture = take_();
        if (!picture || picture->Empty())
            throw Exception("Cannot capture the screen: the desktop gave an empty picture");
        picture_ = std::move(picture);
    }
    waiting_ = false;
    return *picture_;
}

void TWaylandScreen::Read(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bgrx) {
    if (surface_) return surface_->ReadSurface(x, y, width, height, bgrx);
    if (width <= 0 || height <= 0) return;
    const TBitmap& picture = FreshPicture();
    // Zeroes the whole buffer first, so any part outside a smaller picture comes out black.
    std::memset(bgrx, 0, size_t(width) * size_t(height) * 4);
    const int32_t x0 = std::max(x, 0), x1 = std::min<int64_t>(int64_t(x) + width, picture.Width());
    const int32_t y0 = std::max(y, 0),
                  y1 = std::min<int64_t>(int64_t(y) + height, picture.Height());
    // Copies only the overlap of the asked rectangle and the picture, row by row; x0 < x1 skips
    // every row when they do not overlap horizontally.
    for (int32_t row = y0; row < y1 && x0 < x1; ++row)
        picture.ReadBGRX(x0, row, x1 - x0, 1,
                         bgrx + (size_t(row - y) * size_t(width) + size_t(x0 - x)) * 4);
    const auto inside = [&](int64_t key) {
        const int32_t px = int32_t(uint32_t(key)), py = int32_t(key >> 32);
        if (px < x || py < y || px >= int64_t(x) + width || py >= int64_t(y) + height)
            return static_cast<uint8_t*>(nullptr);
        return bgrx + (size_t(py - y) * size_t(width) + size_t(px - x)) * 4;
    };
    for (const auto& [key, pixel] : drawn_)
        if (uint8_t* at = inside(key)) std::memcpy(at, &pixel, 4);
    // Masks go on after the drawn pixels. Write erases a position's mask and InvertPixel never
    // masks a drawn position, so no key is in both maps and the order does not matter.
    for (const auto& [key, mask] : inverted_)
        if (uint8_t* at = inside(key)) {
            uint32_t pixel;
            std::memcpy(&pixel, at, 4);
            pixel ^= mask;
            std::memcpy(at, &pixel, 4);
        }
}

std::unique_ptr<IRowSource> TWaylandScreen::LendRows(const TRect& rect) {
    // Rows are lent only when no overlay is up, nothing is drawn or inverted, the unread copy is
    // still held, and rect lies wholly inside it.
    if (surface_ || !drawn_.empty() || !inverted_.empty() || !waiting_ || !copied_ ||
        rect.Left < 0 || rect.Top < 0 || rect.Width() <= 0 || rect.Height() <= 0 ||
        rect.Right > copied_->Width() || rect.Bottom > copied_->Height())
        return nullptr;
    // Ownership of the copy moves into the row source, so the next read takes a new picture.
    waiting_ = false;
    return LendDesktopRows(std::move(copied_), rect);
}

std::vector<TMonitor> TWaylandScreen::Monitors() {
    return WaylandMonitors();
}

TRect TWaylandScreen::ActiveWindow(bool) {
    throw Exception("Cannot capture the active window in a Wayland session: the desktop gives "
                    "no program the active window's place or picture without asking the user. "
                    "Use --area or --monitor, or log in to an X11 session");
}

TPointerPicture TWaylandScreen::Pointer() {
    throw Exception("Cannot draw the mouse pointer in a Wayland session: the desktop gives no "
                    "program the pointer's picture and place. Capture without --pointer, or "
                    "log in to an X11 session");
}

void TWaylandScreen::Write(int32_t x, int32_t y, int32_t width, int32_t height,
                           const uint8_t* bgrx) {
    if (surface_) return surface_->WriteSurface(x, y, width, height, bgrx);
    for (int32_t row = 0; row < height; ++row)
        for (int32_t col = 0; col < width; ++col) {
            const int64_t px = int64_t(x) + col, py = int64_t(y) + row;
            if (px < 0 || py < 0 || px >= description_.Width || py >= description_.Height) continue;
            uint32_t pixel;
            std::memcpy(&pixel, bgrx + (size_t(row) * size_t(width) + size_t(col)) * 4, 4);
            // Positions outside the described size are skipped, and writing a pixel drops any
            // pending inversion of it.
            drawn_[Key(int32_t(px), int32_t(py))] = pixel;
            inverted_.erase(Key(int32_t(px), int32_t(py)));
        }
}

void TWaylandScreen::InvertPixel(int32_t x, int32_t y) {
    if (surface_) return surface_->InvertSurfacePixel(x, y);
    if (x < 0 || y < 0 || x >= description_.Width || y >= description_.Height) return;
    // Kept as a mask over whatever picture lies below, so that no picture
    // is taken for it and an even number of inversions leaves nothing.
    const int64_t key = Key(x, y);
    const auto found = drawn_.find(key);
    if (found != drawn_.end()) {
        // A drawn pixel is inverted in place: its three low colour bytes flip, and the top byte
        // stays.
        found->second ^= 0x00FFFFFFu;
        return;
    }
    // Erasing an existing mask makes two inversions cancel; otherwise a full mask is added.
    if (inverted_.erase(key) == 0) inverted_[key] = 0x00FFFFFFu;
}

} // namespace plat

#include "platform/core/Screen.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace plat {

namespace {
TScreenDescription& Current() {
    static TScreenDescription screen;
    return screen;
}
TScreenReader& Reader() {
    static TScreenReader reader;
    return reader;
}
// Pixels written through the screen's device context (focus rectangles of the
// area selection). They lie over what the reader delivers until the screen is
// described or read anew, so drawing the same XOR frame twice restores the
// picture. Sparse: only frames and small drawings land here.
std::unordered_map<int64_t, uint32_t>& Overlay() {
    static std::unordered_map<int64_t, uint32_t> overlay;
    return overlay;
}
int64_t Key(int32_t x, int32_t y) {
    return (int64_t(y) << 32) | uint32_t(x);
}
} // namespace

const TScreenDescription& Screen() {
    return Current();
}

void SetScreen(const TScreenDescription& screen) {
    Current() = screen;
    Overlay().clear();
}

void SetScreenReader(TScreenReader reader) {
    Reader() = std::move(reader);
    Overlay().clear();
}

const std::vector<TPaletteEntry>& ScreenColormap() {
    const auto& colormap = Screen().Colormap;
    return colormap.empty() ? HalftoneColors() : colormap;
}

void ReadScreen(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* dst) {
    if (width <= 0 || height <= 0) return;
    std::memset(dst, 0, size_t(width) * size_t(height) * 4);
    const TScreenDescription& screen = Screen();
    // The reader sees only the part on the screen; the rest stays black.
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min<int64_t>(int64_t(x) + width, screen.Width);
    const int32_t y1 = std::min<int64_t>(int64_t(y) + height, screen.Height);
    if (x0 >= x1 || y0 >= y1) return;
    if (Reader()) {
        if (x0 == x && y0 == y && x1 - x0 == width && y1 - y0 == height) {
            Reader()(x, y, width, height, dst);
        } else {
            std::vector<uint8_t> part(size_t(x1 - x0) * size_t(y1 - y0) * 4);
            Reader()(x0, y0, x1 - x0, y1 - y0, part.data());
            for (int32_t row = y0; row < y1; ++row)
                std::memcpy(dst + (size_t(row - y) * width + (x0 - x)) * 4,
                            part.data() + size_t(row - y0) * (x1 - x0) * 4, size_t(x1 - x0) * 4);
        }
    }
    for (const auto& [key, value] : Overlay()) {
        const int32_t px = int32_t(uint32_t(key)), py = int32_t(key >> 32);
        if (px >= x0 && px < x1 && py >= y0 && py < y1)
            std::memcpy(dst + (size_t(py - y) * width + (px - x)) * 4, &value, 4);
    }
}

void WriteScreen(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* src) {
    const TScreenDescription& screen = Screen();
    for (int32_t row = 0; row < height; ++row)
        for (int32_t col = 0; col < width; ++col) {
            const int32_t px = x + col, py = y + row;
            if (px < 0 || py < 0 || px >= screen.Width || py >= screen.Height) continue;
            uint32_t value;
            std::memcpy(&value, src + (size_t(row) * width + col) * 4, 4);
            Overlay()[Key(px, py)] = value;
        }
}

} // namespace plat

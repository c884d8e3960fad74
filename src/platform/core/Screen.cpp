/*
 * Routes screen access through the installed screen backend; DefaultScreen supplies a built-in
 * black screen of the TScreenDescription default size. ReadScreen, WriteScreen, Screen and
 * ScreenColormap each look up ScreenBackend() on every call, so a change of backend shows at once.
 * IScreen's default InvertPixel and Grab rest only on the backend's own Read and Write. The
 * desktop queries raise plat::Exception unless a backend overrides them. ReadScreen clips a
 * request to the screen before the backend sees it and leaves the rest black.
 */
#include "platform/core/Screen.h"

#include "platform/core/Backends.h"
#include "platform/core/Bitmap.h"
#include "platform/core/CheckedSize.h"
#include "platform/core/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace plat {

namespace {
// The screen while no backend is installed: black, with what is drawn on it
// kept in a sparse map (only focus frames and small drawings land there), so
// that drawing the same XOR frame twice restores the picture.
class TBuiltInScreen final : public IScreen {
public:
    const TScreenDescription& Description() const override { return description_; }
    // Does not check the screen bounds: the whole buffer is blackened, then each stored pixel
    // inside the rectangle is copied over it, so the cost grows with the number of drawn pixels
    // rather than with the rectangle's size.
    void Read(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bgrx) override {
        if (width <= 0 || height <= 0) return;
        std::memset(bgrx, 0, size_t(width) * size_t(height) * 4);
        for (const auto& [key, value] : drawn_) {
            // Write builds each key with x in the low 32 bits and y in the high 32 bits, both
            // non-negative, so this split recovers them.
            const int32_t px = int32_t(uint32_t(key)), py = int32_t(key >> 32);
            if (px >= x && px - x < width && py >= y && py - y < height)
                std::memcpy(bgrx + (size_t(py - y) * width + (px - x)) * 4, &value, 4);
        }
    }
    // Stores each on-screen pixel and keeps only the last value per position; writing black stores
    // a zero entry rather than erasing it, so the map only grows.
    void Write(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bgrx) override {
        for (int32_t row = 0; row < height; ++row)
            for (int32_t col = 0; col < width; ++col) {
                const int64_t px = int64_t(x) + col, py = int64_t(y) + row;
                if (px < 0 || py < 0 || px >= description_.Width || py >= description_.Height)
                    continue;
                uint32_t value;
                std::memcpy(&value, bgrx + (size_t(row) * width + col) * 4, 4);
                drawn_[(py << 32) | uint32_t(px)] = value;
            }
    }

private:
    TScreenDescription description_;
    std::unordered_map<int64_t, uint32_t> drawn_;
};
} // namespace

IScreen& DefaultScreen() {
    static TBuiltInScreen screen;
    return screen;
}

// Inverts B, G and R and leaves the fourth byte; on the built-in screen an unwritten pixel reads
// as black, becomes white after one call and is stored as black after the second.
void IScreen::InvertPixel(int32_t x, int32_t y) {
    uint8_t p[4];
    Read(x, y, 1, 1, p);
    p[0] ^= 0xFF, p[1] ^= 0xFF, p[2] ^= 0xFF;
    Write(x, y, 1, 1, p);
}

void IScreen::Grab(const TRect& rect, TBitmap& into) {
    const int32_t w = std::max(rect.Width(), 0), h = std::max(rect.Height(), 0);
    // Refuses a size whose width × height × 4 bytes does not fit before the bitmap is touched;
    // negative sides were already clamped to zero.
    if (!CheckedMul(CheckedMul(w, h).value_or(-1), 4)) throw EInvalidGraphic("Invalid bitmap size");
    into.SetSize(0, 0);
    into.SetPixelFormat(pfDevice);
    into.SetSize(w, h);
    // An empty rectangle still leaves `into` as an empty device bitmap.
    if (w == 0 || h == 0) return;
    std::vector<uint8_t> bgrx(size_t(w) * size_t(h) * 4);
    Read(rect.Left, rect.Top, w, h, bgrx.data());
    into.WriteBGRX(0, 0, w, h, bgrx.data());
}

std::vector<TMonitor> IScreen::Monitors() {
    throw Exception("This screen cannot tell its monitors");
}

TRect IScreen::ActiveWindow(bool) {
    throw Exception("This screen cannot tell the active window");
}

TPointerPicture IScreen::Pointer() {
    throw Exception("This screen cannot give the mouse pointer's picture");
}

const TScreenDescription& Screen() {
    return ScreenBackend().Description();
}

const std::vector<TPaletteEntry>& ScreenColormap() {
    const auto& colormap = Screen().Colormap;
    // A true-colour description has an empty colormap, so callers get the halftone palette
    // instead.
    return colormap.empty() ? HalftoneColors() : colormap;
}

void ReadScreen(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* dst) {
    if (width <= 0 || height <= 0) return;
    IScreen& screen = ScreenBackend();
    const TScreenDescription& d = screen.Description();
    // The backend sees only the part on the screen; the rest stays black.
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = int32_t(std::min<int64_t>(int64_t(x) + width, d.Width));
    const int32_t y1 = int32_t(std::min<int64_t>(int64_t(y) + height, d.Height));
    // When the request lies wholly on the screen, the backend fills dst directly with no extra
    // buffer.
    if (x0 == x && y0 == y && x1 - x0 == width && y1 - y0 == height) {
        screen.Read(x, y, width, height, dst);
        return;
    }
    // Example: x = -10 and width = 30 on a 1920-wide screen give x0 = 0 and x1 = 20, so 20 columns
    // are read and land at column 10 of each dst row, while columns 0–9 stay black.
    std::memset(dst, 0, size_t(width) * size_t(height) * 4);
    // A request wholly off the screen keeps only the black fill.
    if (x0 >= x1 || y0 >= y1) return;
    std::vector<uint8_t> part(size_t(x1 - x0) * size_t(y1 - y0) * 4);
    screen.Read(x0, y0, x1 - x0, y1 - y0, part.data());
    for (int32_t row = y0; row < y1; ++row)
        std::memcpy(dst + (size_t(row - y) * width + size_t(x0 - x)) * 4,
                    part.data() + size_t(row - y0) * size_t(x1 - x0) * 4, size_t(x1 - x0) * 4);
}

void WriteScreen(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* src) {
    // Empty rectangles never reach the backend; clipping is left to the backend's Write.
    if (width <= 0 || height <= 0) return;
    ScreenBackend().Write(x, y, width, height, src);
}

} // namespace plat

#pragma once
// Helpers shared by the platform tests: random pictures, pixels and rows of a
// bitmap, and restoring the screen. Files, folders and reference programs are
// in support/.
#include "platform/core/Backends.h"
#include "platform/core/Bitmap.h"
#include "platform/core/Screen.h"
#include "platform/headless/VirtualScreen.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kvtest {

// Fills a bitmap with random colours through its own pixel path.
inline void FillRandom(plat::TBitmap& bitmap, std::mt19937& rng) {
    std::vector<uint8_t> bgrx(size_t(bitmap.Width()) * bitmap.Height() * 4);
    for (auto& b : bgrx)
        b = uint8_t(rng());
    for (size_t i = 3; i < bgrx.size(); i += 4)
        bgrx[i] = 0;
    bitmap.WriteBGRX(0, 0, bitmap.Width(), bitmap.Height(), bgrx.data());
}

// Colours of every pixel, top row first.
inline std::vector<plat::TColor> Colours(const plat::TBitmap& bitmap) {
    std::vector<plat::TColor> c;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            c.push_back(bitmap.GetPixelColor(x, y));
    return c;
}

// Raw stored rows (each row's meaningful bytes), top row first.
inline std::vector<uint8_t> RowBytes(const plat::TBitmap& bitmap) {
    std::vector<uint8_t> bytes;
    const size_t used = (size_t(bitmap.Width()) * bitmap.BitsPerPixel() + 7) / 8;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        bytes.insert(bytes.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + used);
    return bytes;
}

// Installs a virtual screen of the given description for one test and puts
// the previous screen back afterwards.
class ScreenGuard {
public:
    explicit ScreenGuard(const plat::TScreenDescription& screen) : screen_(screen) {
        plat::TBackends backends = plat::Backends();
        backends.Screen = &screen_;
        previous_ = plat::InstallBackends(backends);
    }
    ~ScreenGuard() { plat::InstallBackends(previous_); }
    ScreenGuard(const ScreenGuard&) = delete;
    ScreenGuard& operator=(const ScreenGuard&) = delete;
    plat::headless::TVirtualScreen& Screen() { return screen_; }

private:
    plat::headless::TVirtualScreen screen_;
    plat::TBackends previous_;
};

inline plat::TScreenDescription ScreenOf(int bits, std::vector<plat::TPaletteEntry> colormap = {}) {
    plat::TScreenDescription s;
    s.BitsPerPixel = bits;
    s.Colormap = std::move(colormap);
    return s;
}

} // namespace kvtest

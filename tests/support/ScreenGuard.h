#pragma once
// A virtual screen of a given description for one test (or one scope); the
// screen installed before comes back when the guard goes, also when an
// assertion ends the test early.
#include "platform/core/Backends.h"
#include "platform/core/Screen.h"
#include "platform/headless/VirtualScreen.h"

#include <utility>
#include <vector>

namespace kvtest {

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

// A screen description of the given depth (and, for 8 bits, colormap).
inline plat::TScreenDescription ScreenOf(int bits, std::vector<plat::TPaletteEntry> colormap = {}) {
    plat::TScreenDescription s;
    s.BitsPerPixel = bits;
    s.Colormap = std::move(colormap);
    return s;
}

} // namespace kvtest

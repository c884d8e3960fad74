#pragma once
// The screen of a running X server: the default screen's root window, which
// spans every monitor. Pixels are read with MIT-SHM when the server offers it
// (one shared segment of the screen's size, kept while the screen is open),
// else with XGetImage. Device-dependent bitmaps take the server's format:
// depth 24 and 32 as 32-bit B, G, R, x; depth 16 as 5-6-5; depth 8
// PseudoColor as colormap indices, with the default colormap as the system
// palette. Any other visual reads as 32-bit B, G, R, x through its masks.
#include "platform/core/Screen.h"
#include "platform/core/ScreenSurface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace plat {

class TX11Screen final : public IScreen {
public:
    // Connects to the X server named by DISPLAY (or displayName). Raises
    // plat::Exception with a message that says what is missing: no display,
    // a server that refuses the connection, or a Wayland session whose X
    // server (Xwayland) cannot see the desktop.
    // sharedMemory false reads with XGetImage only (the benchmark compares).
    static std::unique_ptr<TX11Screen> Open(const char* displayName = nullptr,
                                            bool sharedMemory = true);
    ~TX11Screen() override;

    const TScreenDescription& Description() const override;
    void Read(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bgrx) override;
    void Write(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bgrx) override;
    void InvertPixel(int32_t x, int32_t y) override;
    // Straight into the bitmap's rows when the bitmap holds the server's
    // format; the rectangle must lie inside the screen (plat::Exception
    // otherwise).
    void Grab(const TRect& rect, TBitmap& into) override;
    // The server's own image where its pixels are 32-bit B, G, R, x and
    // nothing drawn lies over them.
    std::unique_ptr<IRowSource> LendRows(const TRect& rect) override;
    // The default colormap read now on an 8-bit PseudoColor screen; empty otherwise.
    std::vector<TPaletteEntry> SystemPalette() const override;
    // RandR's monitors, the window manager's active window and XFixes'
    // pointer picture (see X11DesktopQueries.h).
    std::vector<TMonitor> Monitors() override;
    TRect ActiveWindow(bool withFrame) override;
    TPointerPicture Pointer() override;

    // While a surface is set, Read and Write go to it instead of the X server.
    void SetSurface(IScreenSurface* surface) override { surface_ = surface; }
    // Whether reads use the shared-memory path (for tests and benchmarks).
    bool UsesSharedMemory() const;

    struct TImpl;

private:
    explicit TX11Screen(std::unique_ptr<TImpl> impl);
    // Raises plat::Exception unless the rectangle lies inside the screen.
    void CheckInside(const TRect& rect) const;
    std::unique_ptr<TImpl> impl_;
    IScreenSurface* surface_ = nullptr;
    // Pixels drawn through the screen's device context with no overlay up:
    // kept here and laid over what the server shows, never drawn on the
    // user's desktop.
    std::unordered_map<int64_t, uint32_t> drawn_;
};

} // namespace plat

#pragma once
// The screen of a Wayland session. A Wayland client cannot read the desktop
// itself: every read of the screen takes a new picture of the whole desktop
// (through the screenshot portal) and copies the rectangle out of it, in the
// picture's own device pixels, never scaled. A picture taken in advance (the
// command line's, which also tells the size) serves the first read. While
// the area-selection overlay is up, reads and draws go to its surface, as on
// X11.
#include "platform/core/Bitmap.h"
#include "platform/core/Screen.h"
#include "platform/wayland/CopiedDesktop.h"

#include <functional>
#include <memory>
#include <unordered_map>

namespace plat {

class TWaylandScreen final : public IScreen {
public:
    // A picture of the whole desktop as a device-dependent 32-bit bitmap.
    using TTakePicture = std::function<std::unique_ptr<TBitmap>()>;
    // The compositor's copy of the whole desktop, its frames in place; null
    // where the compositor gives none.
    using TCopyDesktop = std::function<std::unique_ptr<TCopiedDesktop>()>;

    // The desktop's size in device pixels as its outputs give it (the
    // window program's, from the toolkit); reads take their pictures then.
    TWaylandScreen(TTakePicture take, int32_t width, int32_t height);
    // Takes a picture now: its size is the screen's, and it serves the
    // first read (or lends its rows). Through copy where it gives one, else
    // through take. Raises what take raises.
    static std::unique_ptr<TWaylandScreen> TakeNow(TTakePicture take,
                                                   const TCopyDesktop& copy = {});

    const TScreenDescription& Description() const override { return description_; }
    // A part outside the picture is black (a picture smaller than the
    // size given at the start, when an output went away).
    void Read(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bgrx) override;
    void Write(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bgrx) override;
    void InvertPixel(int32_t x, int32_t y) override;
    void SetSurface(IScreenSurface* surface) override { surface_ = surface; }
    // The rows of the compositor's copy taken at the start, in place, for
    // the first read only; nothing drawn over them. Otherwise nullptr.
    std::unique_ptr<IRowSource> LendRows(const TRect& rect) override;
    // The compositor's outputs, in the picture's device pixels.
    std::vector<TMonitor> Monitors() override;
    // Neither is given to a client without the user's choice: both raise,
    // naming the session type.
    TRect ActiveWindow(bool withFrame) override;
    TPointerPicture Pointer() override;

private:
    // The waiting picture, or a new one.
    const TBitmap& FreshPicture();
    TTakePicture take_;
    TScreenDescription description_;
    std::unique_ptr<TBitmap> picture_;
    std::unique_ptr<TCopiedDesktop> copied_; // taken ahead, not yet made a bitmap
    bool waiting_ = false;                   // picture_ was taken ahead and not yet read
    IScreenSurface* surface_ = nullptr;
    // Pixels drawn through the screen's device context with no overlay up:
    // kept here and laid over the pictures, as the interface promises; the
    // desktop itself is never drawn on. Written pixels replace the picture's,
    // inverted ones are colour masks over it.
    std::unordered_map<int64_t, uint32_t> drawn_;
    std::unordered_map<int64_t, uint32_t> inverted_;
};

} // namespace plat

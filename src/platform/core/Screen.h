#pragma once
// The screen as the platform layer knows it: reached only through the screen
// backend (platform/core/Backends.h). Without an installed backend (command
// line, library tests) a built-in virtual screen stands in: 1920 × 1080,
// 32 bits, 96 pixels per inch, black, keeping what is drawn on it.
#include "platform/core/DeviceContext.h"
#include "platform/core/Palette.h"
#include "platform/core/RowSource.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct TScreenDescription {
    int32_t Width = 1920;
    int32_t Height = 1080;
    int32_t WidthMM = 508;  // 1920 px at 96 px per inch
    int32_t HeightMM = 286; // 1080 px at 96 px per inch
    int BitsPerPixel = 32;  // 32 (B, G, R, x), 16 (5-6-5) or 8 (colormap indices)
    // The default colormap of an 8-bit (PseudoColor) screen; empty on true colour.
    std::vector<TPaletteEntry> Colormap;
};

class TBitmap;

// One monitor: the part of the screen one output shows.
struct TMonitor {
    std::string Name; // as the display names it ("HDMI-1"); may be empty
    TRect Area;       // in screen pixels
};

// The mouse pointer's picture as the display draws it, placed on the screen
// with its top-left corner at (Left, Top): the pointer's position minus its
// hotspot, so it may reach past the screen's edges.
struct TPointerPicture {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    // B, G, R, A rows, top row first, stride Width × 4; colours are
    // premultiplied by their alpha (a pixel of alpha 0 is 0, 0, 0, 0).
    std::vector<uint8_t> Bgra;
};
class IScreenSurface;
struct TRect;

// The screen backend: what the display is, its pixels, and the surface that
// the screen's device context draws on (the overlay during an area selection,
// so that XOR focus frames appear over the frozen picture).
class IScreen {
public:
    virtual ~IScreen() = default;
    virtual const TScreenDescription& Description() const = 0;
    // Reads the rectangle as 32-bit B, G, R, x rows, top row first, stride
    // width × 4; parts outside the screen are black. What was drawn through the
    // screen's device context and not yet erased lies over the screen's pixels.
    virtual void Read(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bgrx) = 0;
    // Draws pixels through the screen's device context (parts off the screen
    // are dropped).
    virtual void Write(int32_t x, int32_t y, int32_t width, int32_t height,
                       const uint8_t* bgrx) = 0;
    // Inverts every colour bit of one pixel on the screen, so that doing it
    // twice restores it (focus frames). The default goes through Read and
    // Write, which is exact on 16- and 32-bit screens; a screen of colormap
    // indices inverts the index bits instead.
    virtual void InvertPixel(int32_t x, int32_t y);
    // Grabs the rectangle (inside the screen) into `into`, which becomes a
    // device-dependent bitmap of the rectangle's size in the screen's format.
    // A backend may read straight into the bitmap's rows; the default goes
    // through Read.
    virtual void Grab(const TRect& rect, TBitmap& into);
    // The pixels of the rectangle (inside the screen) as a row source of
    // 32-bit B, G, R, x rows, read in place: the bytes a Grab would put in a
    // 32-bit device bitmap, with no bitmap made. Only where the screen holds
    // them so already; otherwise nullptr. The rows stay valid while the
    // source lives and the screen is not read otherwise.
    virtual std::unique_ptr<IRowSource> LendRows(const TRect&) { return nullptr; }
    // The system palette: the colormap on an 8-bit screen, empty otherwise.
    virtual std::vector<TPaletteEntry> SystemPalette() const { return Description().Colormap; }

    // What the desktop tells beyond the pixels. Each raises plat::Exception
    // with a message for the user when the display cannot tell it (the
    // defaults: this screen cannot).
    //
    // The monitors, numbered as the display lists them (on X11 as
    // `xrandr --listmonitors` does, from 0). Areas may overlap or reach past
    // the screen.
    virtual std::vector<TMonitor> Monitors();
    // The rectangle of the window the window manager reports active: with
    // the frame the manager draws around it, or the window's own area alone.
    // It may reach past the screen's edges.
    virtual TRect ActiveWindow(bool withFrame);
    // The pointer's picture and place now.
    virtual TPointerPicture Pointer();
    // While a surface is set (the area-selection overlay), the screen's device
    // context reads and draws on it instead of the screen; null puts the
    // screen back. A screen without a desktop behind it ignores it.
    virtual void SetSurface(IScreenSurface*) {}
};

// The description of the active screen (the installed backend, else the
// built-in virtual screen).
const TScreenDescription& Screen();

// Reads the active screen: fills dst (width × height, 32-bit B, G, R, x rows,
// top row first, stride width × 4) from screen position (x, y); parts outside
// the screen are black.
void ReadScreen(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* dst);
// Draws on the active screen (see IScreen::Write).
void WriteScreen(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* src);

// The colours an 8-bit device pixel stands for: the description's colormap, or
// our halftone palette when the description gives none.
const std::vector<TPaletteEntry>& ScreenColormap();

// The built-in virtual screen used while no screen backend is installed.
IScreen& DefaultScreen();

} // namespace plat

#pragma once
// The screen as the platform layer knows it. Without a display (command line,
// tests) a virtual screen stands in: 1920 × 1080, 32 bits, 96 pixels per inch.
// A display backend (platform/qt) replaces the description and the pixel source
// at start-up; tests set 16- or 8-bit descriptions to model such displays.
#include "platform/core/Palette.h"

#include <cstdint>
#include <functional>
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
    // Grabs the rectangle (inside the screen) into a device-dependent bitmap
    // of its size in the screen's format. A backend may read straight into
    // the bitmap's rows; the default goes through Read.
    virtual void Grab(const TRect& rect, TBitmap& into);
    // The system palette: the colormap on an 8-bit screen, empty otherwise.
    virtual std::vector<TPaletteEntry> SystemPalette() const { return Description().Colormap; }
};

// The current screen description (a process-wide setting).
const TScreenDescription& Screen();
void SetScreen(const TScreenDescription& screen);

// Reads the screen's pixels: fills dst (width × height, 32-bit B, G, R, x rows,
// top row first, stride width × 4) from screen position (x, y); parts outside
// the screen are black. The virtual screen's pixels are black unless a test or a
// backend installs a source.
using TScreenReader =
    std::function<void(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* dst)>;
void SetScreenReader(TScreenReader reader); // empty function: back to the black screen
void ReadScreen(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* dst);

// Pixels drawn through the screen's device context (GetDC(nullptr)): kept in
// an in-memory overlay that ReadScreen lays over the reader's pixels, until
// SetScreen or SetScreenReader starts afresh. Parts off the screen are dropped.
void WriteScreen(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* src);

// The colours an 8-bit device pixel stands for: the description's colormap, or
// our halftone palette when the description gives none.
const std::vector<TPaletteEntry>& ScreenColormap();

} // namespace plat

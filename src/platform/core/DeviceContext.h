#pragma once
// Device contexts: a surface to draw on, on a bitmap or on the screen. The
// GDI-like functions below copy and stretch pixels between them, converting
// between the two surfaces' formats.
#include "platform/core/Dib.h"
#include "platform/core/Palette.h"

#include <cstdint>

namespace plat {

class TBitmap;

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};
inline TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    return TRect{l, t, r, b};
}

struct TPoint {
    int32_t X = 0, Y = 0;
};

class TDeviceContext {
public:
    virtual ~TDeviceContext() = default;
    virtual int32_t SurfaceWidth() const = 0;
    virtual int32_t SurfaceHeight() const = 0;
    virtual int BitsPerPixel() const = 0;
    // Pixels as 32-bit B, G, R, x rows (stride width × 4), top row first. The
    // rectangle lies inside the surface (callers clip).
    virtual void ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* bgrx) const = 0;
    virtual void WritePixels(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* bgrx) = 0;

    // Inverts every colour bit of the pixel at (x, y), which lies inside the
    // surface, so that doing it twice restores the pixel. The default inverts
    // B, G, R through ReadPixels/WritePixels; surfaces of indexed pixels invert
    // the stored index bits instead (a round trip through colours would not be
    // exact).
    virtual void InvertPixel(int32_t x, int32_t y);
    // The colour table of the device-independent bitmap the context draws on:
    // copies up to count entries from start, returns how many (0 when the
    // surface has no colour table).
    virtual int ColorTable(int start, int count, RGBQUAD* out) const;
    // A context that records drawing calls instead of changing pixels (a
    // metafile) takes StretchDIBits here and returns its result; the default
    // -1 means "draw the pixels".
    virtual int RecordStretchDIBits(int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                                    int32_t sy, int32_t sw, int32_t sh, const void* bits,
                                    const BITMAPINFOHEADER* info, uint32_t usage, uint32_t rop);

    // The bitmap a context draws on, or nullptr (screen, metafile).
    virtual TBitmap* TargetBitmap() { return nullptr; }

    int StretchMode = 3; // COLORONCOLOR
    TPoint BrushOrigin;
};
using HDC = TDeviceContext*;

constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;

// Copies w × h pixels from (sx, sy) of src to (x, y) of dst; parts outside either
// surface are clipped. Only SRCCOPY is supported; returns false otherwise.
// A copy of a screen rectangle onto a whole device-dependent bitmap of its
// size is the screen backend's Grab, so a display backend reads the screen
// straight into the bitmap's rows.
bool BitBlt(HDC dst, int32_t x, int32_t y, int32_t w, int32_t h, HDC src, int32_t sx, int32_t sy,
            uint32_t rop);

// Stretches the source rectangle of a device-independent bitmap (header, colour
// table for 8 bits or fewer, then rows as the header says) into the destination
// rectangle, nearest pixel. Returns the number of scan lines drawn, 0 on failure.
// Source rectangles are given from the picture's top-left corner, whether its
// rows are stored bottom-up or top-down. Headers: 40 bytes; 1, 4, 8 bits with
// biClrUsed entries (0: 2^bits); 16 bits as 5-5-5, or with BI_BITFIELDS and
// the three masks after the header (5-6-5 or 5-5-5); 24 and 32 bits. Every
// stretch mode samples the nearest pixel. DIB_RGB_COLORS only.
int StretchDIBits(HDC dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy,
                  int32_t sw, int32_t sh, const void* bits, const BITMAPINFOHEADER* info,
                  uint32_t usage, uint32_t rop);

// Returns the previous mode, 0 for an unknown mode (the context refuses it).
int SetStretchBltMode(HDC dc, int mode);

// The screen's device context and its release: reads and draws on the active
// screen backend (ReadScreen, WriteScreen).
HDC GetDC(void* window);
void ReleaseDC(void* window, HDC dc);

enum {
    HORZSIZE = 4,
    VERTSIZE = 6,
    HORZRES = 8,
    VERTRES = 10,
    BITSPIXEL = 12,
    PLANES = 14,
    LOGPIXELSX = 88,
    LOGPIXELSY = 90,
    SIZEPALETTE = 104
};
int GetDeviceCaps(HDC dc, int index);

// The screen's system palette: the colormap entries on an 8-bit screen, nothing
// on a true-colour one (out stays as it was). Returns the entries copied.
int GetSystemPaletteEntries(HDC dc, int start, int count, TPaletteEntry* out);

// Our halftone palette as a new palette object for the given context.
HPALETTE CreateHalftonePalette(HDC dc);

// The colour table of the bitmap a context draws on (see ColorTable above).
int GetDIBColorTable(HDC dc, int start, int count, RGBQUAD* out);

// One-pixel frame of alternate pixels, inverted (XOR), so that drawing the same
// rectangle twice restores every pixel; a rectangle without area draws nothing.
void DrawFocusRect(HDC dc, const TRect& rect);

} // namespace plat

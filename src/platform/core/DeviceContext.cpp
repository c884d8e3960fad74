// Device contexts: the screen's context, block copies, stretching of
// device-independent bitmaps, focus rectangles and the screen's metrics.
#include "platform/core/DeviceContext.h"

#include "platform/core/Backends.h"
#include "platform/core/Bitmap.h"
#include "platform/core/PixelCodec.h"
#include "platform/core/Screen.h"
#include "platform/core/Stretch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

// ---- TDeviceContext defaults

void TDeviceContext::InvertPixel(int32_t x, int32_t y) {
    // Reads the pixel through the context's own conversion, flips B, G and R, and writes it back;
    // the fourth byte is left unchanged.
    uint8_t p[4];
    ReadPixels(x, y, 1, 1, p);
    p[0] ^= 0xFF, p[1] ^= 0xFF, p[2] ^= 0xFF;
    WritePixels(x, y, 1, 1, p);
}

// Contexts that have no colour table report 0 entries.
int TDeviceContext::ColorTable(int, int, RGBQUAD*) const {
    return 0;
}

int TDeviceContext::RecordStretchDIBits(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                        int32_t, int32_t, const void*, const BITMAPINFOHEADER*,
                                        uint32_t, uint32_t) {
    // A negative value means the context did not record the call, and StretchDIBits then decodes
    // and draws the DIB itself; any value of 0 or more is returned as is.
    return -1;
}

namespace {

// The result can come out inverted when a and b do not meet; IsEmpty treats a width or height of 0
// or less as empty.
TRect Intersect(const TRect& a, const TRect& b) {
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom)};
}
bool IsEmpty(const TRect& r) {
    return r.Width() <= 0 || r.Height() <= 0;
}

// The screen: reads and writes go to the active screen backend.
class TScreenDC final : public TDeviceContext {
public:
    // The size is read from the screen description on every call, so it follows any change to the
    // screen.
    int32_t SurfaceWidth() const override { return Screen().Width; }
    int32_t SurfaceHeight() const override { return Screen().Height; }
    int BitsPerPixel() const override { return Screen().BitsPerPixel; }
    void ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* bgrx) const override {
        ReadScreen(x, y, w, h, bgrx);
    }
    void WritePixels(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* bgrx) override {
        WriteScreen(x, y, w, h, bgrx);
    }
    // The backend inverts the pixel in place instead of going through a read and a write.
    void InvertPixel(int32_t x, int32_t y) override { ScreenBackend().InvertPixel(x, y); }
};

// The screen rectangle onto the whole of a device bitmap of its size: the
// backend's Grab, which may read into the rows directly.
bool GrabFromScreen(HDC dst, int32_t x, int32_t y, int32_t w, int32_t h, HDC src, int32_t sx,
                    int32_t sy) {
    // Taken only for a screen source written at origin (0, 0) of a device-format, non-monochrome
    // bitmap of exactly w × h pixels, with the source wholly on screen. Otherwise this returns
    // false and the general copy runs.
    if (dynamic_cast<TScreenDC*>(src) == nullptr || x != 0 || y != 0) return false;
    TBitmap* bitmap = dst->TargetBitmap();
    if (bitmap == nullptr || bitmap->PixelFormat() != pfDevice || bitmap->Monochrome() ||
        bitmap->Width() != w || bitmap->Height() != h || w <= 0 || h <= 0)
        return false;
    const TScreenDescription& screen = Screen();
    // The sums are made in 64 bits so that a source near INT32_MAX cannot wrap past the screen
    // check.
    if (sx < 0 || sy < 0 || int64_t(sx) + w > screen.Width || int64_t(sy) + h > screen.Height)
        return false;
    ScreenBackend().Grab(Rect(sx, sy, sx + w, sy + h), *bitmap);
    return true;
}

// Source coordinate under the centre of destination pixel i of n, for a
// source span of m pixels starting at first.
int32_t SourceOf(int64_t i, int64_t n, int64_t m, int32_t first) {
    // Samples at pixel centres: floor((2i + 1) · m / 2n). With n = 4 and m = 2, i = 0 to 3 give 0,
    // 0, 1, 1. With n = 2 and m = 5 they give 1 and 3. The 64-bit product cannot overflow.
    return first + int32_t(((2 * i + 1) * m) / (2 * n));
}

} // namespace

namespace detail {

void StretchInto(TDeviceContext& dst, const TRect& d, const TSourcePixels& src, const TRect& s) {
    // s is the source rectangle being stretched, and src.area is the part of it that has pixels;
    // they differ when s runs off the source surface.
    if (IsEmpty(d) || IsEmpty(s) || IsEmpty(src.area)) return;
    // Only the part of d on the destination surface is written. Offsets stay measured from d.Left
    // and d.Top, so clipping does not shift the picture.
    const TRect clip = Intersect(d, Rect(0, 0, dst.SurfaceWidth(), dst.SurfaceHeight()));
    if (IsEmpty(clip)) return;
    const int32_t w = clip.Width();
    std::vector<int32_t> columns(size_t(w), 0);
    bool allColumnsInside = true;
    for (int32_t i = 0; i < w; ++i) {
        const int32_t sx = SourceOf(clip.Left - d.Left + i, d.Width(), s.Width(), s.Left);
        // Each column is an offset into the area, or -1 when its source lies outside it. The map
        // is built once and reused for every row.
        columns[size_t(i)] = sx >= src.area.Left && sx < src.area.Right ? sx - src.area.Left : -1;
        allColumnsInside = allColumnsInside && columns[size_t(i)] >= 0;
    }
    const int32_t areaWidth = src.area.Width();
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int32_t y = clip.Top; y < clip.Bottom; ++y) {
        const int32_t sy = SourceOf(y - d.Top, d.Height(), s.Height(), s.Top);
        // A row whose source lies outside the area is left untouched.
        if (sy < src.area.Top || sy >= src.area.Bottom) continue;
        // Pixels without a source keep what the destination has.
        if (!allColumnsInside) dst.ReadPixels(clip.Left, y, w, 1, row.data());
        // The area's pixels are packed at 4 bytes each, areaWidth per row, starting at its top
        // row.
        const uint8_t* line = src.bgrx.data() + size_t(sy - src.area.Top) * areaWidth * 4;
        for (int32_t i = 0; i < w; ++i)
            if (columns[size_t(i)] >= 0)
                std::memcpy(&row[size_t(i) * 4], line + size_t(columns[size_t(i)]) * 4, 4);
        dst.WritePixels(clip.Left, y, w, 1, row.data());
    }
}

// The whole source part is read into one buffer before anything is written, so a copy within a
// single surface sees only the original pixels.
void StretchCopy(TDeviceContext& dst, const TRect& d, const TDeviceContext& src, const TRect& s) {
    if (IsEmpty(d) || IsEmpty(s)) return;
    TSourcePixels pixels;
    pixels.area = Intersect(s, Rect(0, 0, src.SurfaceWidth(), src.SurfaceHeight()));
    if (IsEmpty(pixels.area)) return;
    pixels.bgrx.resize(size_t(pixels.area.Width()) * pixels.area.Height() * 4);
    src.ReadPixels(pixels.area.Left, pixels.area.Top, pixels.area.Width(), pixels.area.Height(),
                   pixels.bgrx.data());
    StretchInto(dst, d, pixels, s);
}

} // namespace detail

bool BitBlt(HDC dst, int32_t x, int32_t y, int32_t w, int32_t h, HDC src, int32_t sx, int32_t sy,
            uint32_t rop) {
    // Only plain copies are supported; any other raster operation returns false without drawing.
    if (dst == nullptr || src == nullptr || rop != SRCCOPY) return false;
    if (GrabFromScreen(dst, x, y, w, h, src, sx, sy)) return true;
    // Equal source and destination sizes make the stretch a 1:1 copy. Right and bottom edges are
    // summed in 64 bits and held at INT32_MAX instead of wrapping.
    detail::StretchCopy(*dst,
                        Rect(x, y, int32_t(std::min<int64_t>(int64_t(x) + w, INT32_MAX)),
                             int32_t(std::min<int64_t>(int64_t(y) + h, INT32_MAX))),
                        *src,
                        Rect(sx, sy, int32_t(std::min<int64_t>(int64_t(sx) + w, INT32_MAX)),
                             int32_t(std::min<int64_t>(int64_t(sy) + h, INT32_MAX))));
    return true;
}

int StretchDIBits(HDC dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy,
                  int32_t sw, int32_t sh, const void* bits, const BITMAPINFOHEADER* info,
                  uint32_t usage, uint32_t rop) {
    if (dc == nullptr || bits == nullptr || info == nullptr) return 0;
    // A recording context gets the call first, with every argument unchecked.
    const int recorded =
        dc->RecordStretchDIBits(dx, dy, dw, dh, sx, sy, sw, sh, bits, info, usage, rop);
    if (recorded >= 0) return recorded;
    // Returns 0 for failure, as for every refusal below; only plain copies of RGB colours with a
    // header of at least 40 bytes go on.
    if (rop != SRCCOPY || usage != DIB_RGB_COLORS || info->biSize < 40 || info->biPlanes != 1)
        return 0;
    if (info->biWidth <= 0 || info->biHeight == 0 || info->biHeight == INT32_MIN) return 0;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return 0;

    detail::TPixelLayout layout;
    layout.bits = info->biBitCount;
    // The table or masks start right after the header's own length, which may be longer than 40
    // bytes.
    const auto* extra = reinterpret_cast<const uint8_t*>(info) + info->biSize;
    std::vector<TPaletteEntry> table;
    switch (info->biBitCount) {
    case 1:
    case 4:
    case 8: {
        if (info->biCompression != BI_RGB) return 0;
        // Stored entries are B, G, R, reserved, and they become red, green, blue palette entries;
        // biClrUsed 0 means a full 2^bits table.
        const uint32_t entries = info->biClrUsed == 0 ? 1u << info->biBitCount : info->biClrUsed;
        if (entries > 256) return 0;
        for (uint32_t i = 0; i < entries; ++i)
            table.push_back({extra[i * 4 + 2], extra[i * 4 + 1], extra[i * 4], 0});
        break;
    }
    case 16:
        // Masks are accepted only as exact 5-6-5 or 5-5-5 sets; any other set returns 0.
        if (info->biCompression == BI_BITFIELDS) {
            uint32_t masks[3];
            std::memcpy(masks, extra, sizeof masks);
            if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F)
                layout.rgb565 = true;
            else if (!(masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F))
                return 0;
        } else if (info->biCompression != BI_RGB) {
            return 0;
        }
        break;
    case 24:
    case 32:
        // At 24 and 32 bits the masks are not read; the bytes are decoded in their fixed order.
        if (info->biCompression != BI_RGB && info->biCompression != BI_BITFIELDS) return 0;
        break;
    default:
        return 0;
    }
    // The layout points at the local table, which lives until decoding below is done.
    layout.table = &table;

    const int32_t width = info->biWidth;
    const int32_t height = info->biHeight < 0 ? -info->biHeight : info->biHeight;
    const int32_t stride = DibStride(width, info->biBitCount);
    detail::TSourcePixels pixels;
    const TRect s = Rect(sx, sy, int32_t(std::min<int64_t>(int64_t(sx) + sw, INT32_MAX)),
                         int32_t(std::min<int64_t>(int64_t(sy) + sh, INT32_MAX)));
    // Only the part of the source rectangle that lies inside the DIB is decoded; s itself still
    // drives the mapping.
    pixels.area = Intersect(s, Rect(0, 0, width, height));
    if (IsEmpty(pixels.area)) return 0;
    const int32_t areaWidth = pixels.area.Width();
    pixels.bgrx.resize(size_t(areaWidth) * pixels.area.Height() * 4);
    const auto* rows = static_cast<const uint8_t*>(bits);
    for (int32_t y = pixels.area.Top; y < pixels.area.Bottom; ++y) {
        // Bottom-up rows are stored last row first: with height 100, picture row 0 is stored row
        // 99. Top-down rows are stored in picture order.
        const int32_t stored = info->biHeight < 0 ? y : height - 1 - y;
        // Each row is decoded from the area's left column for areaWidth pixels into its place in
        // the BGRX buffer.
        detail::DecodeRow(layout, rows + size_t(stored) * stride, pixels.area.Left, areaWidth,
                          pixels.bgrx.data() + size_t(y - pixels.area.Top) * areaWidth * 4);
    }
    detail::StretchInto(*dc,
                        Rect(dx, dy, int32_t(std::min<int64_t>(int64_t(dx) + dw, INT32_MAX)),
                             int32_t(std::min<int64_t>(int64_t(dy) + dh, INT32_MAX))),
                        pixels, s);
    // Reports sh scan lines even when clipping drew fewer.
    return sh;
}

int SetStretchBltMode(HDC dc, int mode) {
    // Modes outside BLACKONWHITE to HALFTONE are refused with 0 and change nothing; otherwise the
    // previous mode is returned.
    if (dc == nullptr || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    const int previous = dc->StretchMode;
    dc->StretchMode = mode;
    return previous;
}

HDC GetDC(void*) {
    // Each call allocates a new screen context, which the caller must hand back to ReleaseDC.
    return new TScreenDC();
}

void ReleaseDC(void*, HDC dc) {
    // Only screen contexts are deleted; others, such as a canvas's, stay with their owners.
    if (dynamic_cast<TScreenDC*>(dc) != nullptr) delete dc;
}

int GetDeviceCaps(HDC dc, int index) {
    const TScreenDescription& screen = Screen();
    // A null context describes the screen itself.
    const int32_t width = dc != nullptr ? dc->SurfaceWidth() : screen.Width;
    const int32_t height = dc != nullptr ? dc->SurfaceHeight() : screen.Height;
    // Pixels per inch of the screen, which bitmaps share.
    const double dpiX = screen.WidthMM > 0 ? screen.Width * 25.4 / screen.WidthMM : 96.0;
    const double dpiY = screen.HeightMM > 0 ? screen.Height * 25.4 / screen.HeightMM : 96.0;
    switch (index) {
    case HORZRES:
        return width;
    case VERTRES:
        return height;
    case BITSPIXEL:
        return dc != nullptr ? dc->BitsPerPixel() : screen.BitsPerPixel;
    case PLANES:
        return 1;
    case HORZSIZE:
        // Sizes in millimetres use the screen's density even for a bitmap's context.
        return int(std::lround(width * 25.4 / dpiX));
    case VERTSIZE:
        return int(std::lround(height * 25.4 / dpiY));
    case LOGPIXELSX:
        return int(std::lround(dpiX));
    case LOGPIXELSY:
        return int(std::lround(dpiY));
    case SIZEPALETTE:
        // Only screens of 8 bits or fewer report a palette size, taken from the colormap.
        return screen.BitsPerPixel <= 8 ? int(ScreenColormap().size()) : 0;
    default:
        return 0;
    }
}

int GetSystemPaletteEntries(HDC, int start, int count, TPaletteEntry* out) {
    // Palette entries exist only for screens of 8 bits or fewer; the function returns how many
    // were copied, starting at start and at most count.
    if (Screen().BitsPerPixel > 8 || out == nullptr || start < 0 || count <= 0) return 0;
    std::vector<TPaletteEntry> colormap = ScreenBackend().SystemPalette();
    if (colormap.empty()) colormap = ScreenColormap(); // an 8-bit screen described without one
    int n = 0;
    for (int i = start; i < int(colormap.size()) && n < count; ++i, ++n)
        out[n] = colormap[size_t(i)];
    return n;
}

HPALETTE CreateHalftonePalette(HDC) {
    // The halftone colours become a new palette, whatever the context.
    const std::vector<TPaletteEntry>& colors = HalftoneColors();
    return CreatePalette(colors.data(), int(colors.size()));
}

int GetDIBColorTable(HDC dc, int start, int count, RGBQUAD* out) {
    return dc == nullptr || out == nullptr ? 0 : dc->ColorTable(start, count, out);
}

// Inverts every other pixel of the frame, where x + y is even, so drawing the same rectangle twice
// restores it.
void DrawFocusRect(HDC dc, const TRect& rect) {
    if (dc == nullptr || IsEmpty(rect)) return;
    const TRect clip = Intersect(rect, Rect(0, 0, dc->SurfaceWidth(), dc->SurfaceHeight()));
    // Every frame pixel is visited once, also where the sides meet or coincide
    // (a frame one pixel high or wide), or a double inversion would cancel it.
    const auto invert = [&](int32_t x, int32_t y) {
        if (x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom &&
            ((x + y) & 1) == 0)
            dc->InvertPixel(x, y);
    };
    // right and bottom are the last pixels inside the rectangle.
    const int32_t right = rect.Right - 1, bottom = rect.Bottom - 1;
    for (int32_t x = std::max(rect.Left, clip.Left); x <= std::min(right, clip.Right - 1); ++x) {
        invert(x, rect.Top);
        // A frame one pixel high has the same top and bottom row, so that row is inverted only
        // once.
        if (bottom != rect.Top) invert(x, bottom);
    }
    // The sides skip the top and bottom rows, which the loop above already covered, so the corners
    // are not inverted twice.
    for (int32_t y = std::max(rect.Top + 1, clip.Top); y <= std::min(bottom - 1, clip.Bottom - 1);
         ++y) {
        invert(rect.Left, y);
        // A frame one pixel wide has the same left and right column, so that column is inverted
        // only once.
        if (right != rect.Left) invert(right, y);
    }
}

} // namespace plat

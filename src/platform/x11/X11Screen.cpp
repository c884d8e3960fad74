/*
 * Reads and draws on the default screen of an X server behind the IScreen interface. Open
 * connects, reads one pixel to choose a TLayout, reads the colormap when the visual needs one and
 * sets up a screen-sized MIT-SHM segment when allowed. TImpl::Fetch then pulls a rectangle through
 * that segment or through XGetImage, and RowToBgrx turns its rows into 32-bit B, G, R, x. Write
 * never reaches the server: it records pixels in drawn_, which Read lays over the fetched ones.
 * Grab and LendRows use the server's rows directly only when no surface is set, nothing is drawn
 * and the layout allows it.
 */
#include "platform/x11/X11Screen.h"

#include "platform/core/Bitmap.h"
#include "platform/core/CheckedSize.h"
#include "platform/core/Exceptions.h"
#include "platform/x11/SessionMessages.h"
#include "platform/x11/X11DesktopQueries.h"
#include "platform/x11/X11Handles.h"

#include <X11/XKBlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <vector>

namespace plat {

namespace {

// How the server's pixels map onto ours. The first three are copied row by
// row; anything else goes pixel by pixel through the visual's masks.
enum class TLayout { Bgrx32, Rgb565, Indexed8, Generic };

// Only little-endian images whose masks match exactly get a row-copy layout, so a big-endian
// 32-bit server with the same masks falls to Generic. Example: 32 bits per pixel, LSBFirst, red
// mask 0xFF0000 gives Bgrx32, because its bytes in memory are blue, green, red, padding.
TLayout LayoutOf(const XImage& image, const Visual& visual) {
    const bool lsb = image.byte_order == LSBFirst;
    if (visual.c_class == TrueColor || visual.c_class == DirectColor) {
        if (lsb && image.bits_per_pixel == 32 && visual.red_mask == 0xFF0000 &&
            visual.green_mask == 0xFF00 && visual.blue_mask == 0xFF)
            return TLayout::Bgrx32;
        if (lsb && image.bits_per_pixel == 16 && visual.red_mask == 0xF800 &&
            visual.green_mask == 0x07E0 && visual.blue_mask == 0x001F)
            return TLayout::Rgb565;
    }
    if (visual.c_class == PseudoColor && image.depth == 8 && image.bits_per_pixel == 8)
        return TLayout::Indexed8;
    return TLayout::Generic;
}

// Generic images are converted to 32-bit B, G, R, x, so they share Bgrx32's 32 bits.
int DeviceBitsOf(TLayout layout) {
    switch (layout) {
    case TLayout::Rgb565:
        return 16;
    case TLayout::Indexed8:
        return 8;
    default:
        return 32;
    }
}

// Scales a masked channel to 8 bits, keeping its top bits (so a 5- or 6-bit
// value written back by truncation is the one read).
uint8_t Channel(unsigned long pixel, unsigned long mask) {
    // With a zero mask the search for its lowest set bit below would never end.
    if (mask == 0) return 0;
    // Finds the lowest set bit (shift), then counts the set bits above it; for 0x07E0 that is
    // shift 5 and 6 bits.
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    int bits = 0;
    while ((mask >> (shift + bits)) & 1)
        ++bits;
    unsigned long value = (pixel & mask) >> shift;
    // Wider channels keep their top 8 bits: 10 bits of 1023 become 1023 >> 2 = 255.
    if (bits >= 8) return uint8_t(value >> (bits - 8));
    // Repeat the bits downwards: 5 bits abcde become abcdeabc.
    unsigned long out = 0;
    int filled = 0;
    // Example, the red of a 5-6-5 pixel 0xF800: value 31 grows to 1023 after two 5-bit passes,
    // filled is 10, and 1023 >> 2 gives 255; value 16 gives 528 >> 2 = 132.
    for (; filled < 8; filled += bits)
        out = (out << bits) | value;
    return uint8_t(out >> (filled - 8));
}

// Asks for the colours of pixel values 0 to entries - 1 in the default colormap; negative entries
// give an empty table. XColor channels are 16-bit, so >> 8 keeps their high byte, and the fourth
// byte is zero.
std::vector<TPaletteEntry> QueryColormap(Display* display, int screen, int entries) {
    std::vector<XColor> colors(size_t(std::max(entries, 0)));
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i].pixel = i;
    if (!colors.empty())
        XQueryColors(display, DefaultColormap(display, screen), colors.data(), int(colors.size()));
    std::vector<TPaletteEntry> out(colors.size());
    for (size_t i = 0; i < colors.size(); ++i)
        out[i] = TPaletteEntry{uint8_t(colors[i].red >> 8), uint8_t(colors[i].green >> 8),
                               uint8_t(colors[i].blue >> 8), 0};
    return out;
}

// Bytes of a w × h picture of 32-bit pixels; refuses sizes past 32 bits.
size_t BgrxBytes(int32_t w, int32_t h) {
    // Multiplies w by h and then by 4, each step checked, so an overflow throws instead of
    // yielding a short buffer. Example: 1920 x 1080 gives 8,294,400 bytes.
    const auto pixels = CheckedMul(w, h);
    const auto bytes = pixels ? CheckedMul(*pixels, 4) : std::nullopt;
    if (!bytes) throw EInvalidGraphic("Invalid bitmap size");
    return size_t(*bytes);
}

} // namespace

// Holds what Open learns once about the connection and its format; Fetch, RowToBgrx and
// RefreshColormap all read from it.
struct TX11Screen::TImpl {
    TDisplayPtr display;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    TLayout layout = TLayout::Generic;
    // For Indexed8 its Colormap has 256 entries, which RowToBgrx indexes by each pixel byte.
    TScreenDescription description;
    // Colours of every pixel value of a colormapped visual (Generic layout).
    std::vector<TPaletteEntry> colormapColors;
    std::unique_ptr<TShmSegment> shm;
    // Empty while the screen can be read; otherwise why it cannot.
    std::string unreadable;

    // Every visual class other than TrueColor and DirectColor maps pixel values through a
    // colormap.
    bool Indexed() const { return visual->c_class != TrueColor && visual->c_class != DirectColor; }

    // The server's pixels of a rectangle inside the screen.
    TImagePtr Fetch(int32_t x, int32_t y, int32_t width, int32_t height) {
        // The reason Open stored for an Xwayland server is raised here, so every read fails with
        // it while the desktop queries still work.
        if (!unreadable.empty()) throw Exception(unreadable);
        Display* d = display.get();
        if (shm) {
            TImagePtr image(XShmCreateImage(d, visual, unsigned(depth), ZPixmap,
                                            shm->Info().shmaddr, &shm->Info(), unsigned(width),
                                            unsigned(height)));
            // The image header is checked against the segment, sized for the whole screen at Open,
            // before the server writes; any failure on this path falls through to XGetImage.
            if (image && size_t(image->bytes_per_line) * size_t(height) <= shm->Size()) {
                image->data = shm->Info().shmaddr;
                // The returned image's pixels stay in the one shared segment, so the next
                // shared-memory Fetch overwrites any image handed out before.
                if (XShmGetImage(d, root, image.get(), x, y, AllPlanes)) {
#ifdef MADV_POPULATE_READ
                    // The server has written the pages; map them into this
                    // process at once rather than with a fault per 4 KiB page
                    // as they are read (advice only: refused, they still fault).
                    (void)::madvise(shm->Info().shmaddr,
                                    size_t(image->bytes_per_line) * size_t(height),
                                    MADV_POPULATE_READ);
#endif
                    return image;
                }
            }
        }
        // Errors such as a rectangle the server rejects are collected rather than fatal; a null
        // image or a collected error becomes an Exception.
        TXErrorTrap trap(d);
        TImagePtr image(
            XGetImage(d, root, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap));
        if (!image || trap.Failed())
            throw Exception("Cannot read the screen: the X server refused to send its pixels");
        return image;
    }

    // One row of a fetched image as 32-bit B, G, R, x.
    void RowToBgrx(const XImage& image, int32_t row, int32_t width, uint8_t* out) const {
        // Rows start at the server's stride, bytes_per_line, which may exceed the width times the
        // bytes per pixel.
        const auto* src = reinterpret_cast<const uint8_t*>(image.data) +
                          size_t(row) * size_t(image.bytes_per_line);
        switch (layout) {
        case TLayout::Bgrx32:
            std::memcpy(out, src, size_t(width) * 4);
            return;
        case TLayout::Rgb565:
            for (int32_t x = 0; x < width; ++x) {
                // The two bytes are joined low byte first, matching the LSBFirst order that Rgb565
                // requires.
                const unsigned v = unsigned(src[2 * x]) | (unsigned(src[2 * x + 1]) << 8);
                out[4 * x + 0] = Channel(v, 0x001F);
                out[4 * x + 1] = Channel(v, 0x07E0);
                out[4 * x + 2] = Channel(v, 0xF800);
                out[4 * x + 3] = 0;
            }
            return;
        case TLayout::Indexed8:
            for (int32_t x = 0; x < width; ++x) {
                // RefreshColormap always makes this table 256 entries long, so any byte indexes
                // inside it.
                const TPaletteEntry& c = description.Colormap[src[x]];
                out[4 * x + 0] = c.peBlue;
                out[4 * x + 1] = c.peGreen;
                out[4 * x + 2] = c.peRed;
                out[4 * x + 3] = 0;
            }
            return;
        case TLayout::Generic:
            for (int32_t x = 0; x < width; ++x) {
                // XGetPixel copes with any depth, bit count and byte order, one pixel per call.
                const unsigned long pixel = XGetPixel(const_cast<XImage*>(&image), x, row);
                if (Indexed()) {
                    const TPaletteEntry c =
                        pixel < colormapColors.size() ? colormapColors[pixel] : TPaletteEntry{};
                    out[4 * x + 0] = c.peBlue;
                    out[4 * x + 1] = c.peGreen;
                    out[4 * x + 2] = c.peRed;
                } else {
                    out[4 * x + 0] = Channel(pixel, visual->blue_mask);
                    out[4 * x + 1] = Channel(pixel, visual->green_mask);
                    out[4 * x + 2] = Channel(pixel, visual->red_mask);
                }
                out[4 * x + 3] = 0;
            }
            return;
        }
    }

    // Re-reads the default colormap so later conversions follow its current colours; TrueColor
    // layouts need no table and keep nothing.
    void RefreshColormap() {
        if (layout == TLayout::Indexed8)
            description.Colormap = QueryColormap(display.get(), screen, 256);
        else if (layout == TLayout::Generic && Indexed())
            colormapColors =
                QueryColormap(display.get(), screen, std::min(visual->map_entries, 1 << 16));
    }
};

std::unique_ptr<TX11Screen> TX11Screen::Open(const char* displayName, bool sharedMemory) {
    // An explicit name wins over DISPLAY; no name or an empty one raises the no-display message.
    const char* name = displayName ? displayName : std::getenv("DISPLAY");
    if (!name || !*name) throw Exception(NoDisplayMessage());
    // Reading the screen needs nothing of the keyboard extension, whose set-up
    // would cost two round trips; other connections of this process keep it.
    XkbIgnoreExtension(True);
    TDisplayPtr display(XOpenDisplay(name));
    XkbIgnoreExtension(False);
    if (!display)
        throw Exception("Cannot connect to the X display \"" + std::string(name) +
                        "\": is the desktop session (or xvfb-run) still running?");

    auto impl = std::make_unique<TImpl>();
    Display* d = display.get();
    impl->screen = DefaultScreen(d);
    impl->root = RootWindow(d, impl->screen);
    impl->visual = DefaultVisual(d, impl->screen);
    impl->depth = DefaultDepth(d, impl->screen);

    TScreenDescription& desc = impl->description;
    // The root window's size spans every monitor, in pixels and millimetres.
    desc.Width = DisplayWidth(d, impl->screen);
    desc.Height = DisplayHeight(d, impl->screen);
    desc.WidthMM = DisplayWidthMM(d, impl->screen);
    desc.HeightMM = DisplayHeightMM(d, impl->screen);

    // The layout needs the server's image format; a one-pixel read shows it.
    {
        TXErrorTrap trap(d);
        TImagePtr probe(XGetImage(d, impl->root, 0, 0, 1, 1, AllPlanes, ZPixmap));
        if (!probe || trap.Failed())
            throw Exception("Cannot read the screen of the X display \"" + std::string(name) +
                            "\"");
        // The one-pixel image carries the server's byte order and bits per pixel, which LayoutOf
        // combines with the visual's class and masks.
        impl->layout = LayoutOf(*probe, *impl->visual);
    }
    desc.BitsPerPixel = DeviceBitsOf(impl->layout);
    // Moved here because RefreshColormap reads the display through impl; d stays valid, since only
    // the owner of the connection changes.
    impl->display = std::move(display);
    impl->RefreshColormap();

    int opcode = 0, event = 0, error = 0;
    // An Xwayland server is recorded rather than refused: Open still returns the screen and each
    // Fetch raises the stored message.
    if (XQueryExtension(d, "XWAYLAND", &opcode, &event, &error))
        impl->unreadable = WaylandCaptureMessage();

    // One segment for the whole screen, so every grab reuses it.
    if (sharedMemory) {
        // An image header without data or segment, made only to learn the server's row stride for
        // the full screen; with a stride of 7680 and 1080 rows the segment gets 8,294,400 bytes.
        TImagePtr header(XShmCreateImage(d, impl->visual, unsigned(impl->depth), ZPixmap, nullptr,
                                         nullptr, unsigned(desc.Width), unsigned(desc.Height)));
        if (header) {
            const size_t bytes = size_t(header->bytes_per_line) * size_t(desc.Height);
            header.reset();
            // Create gives nullptr when the segment cannot be used, leaving shm empty so Fetch
            // goes straight to XGetImage.
            impl->shm = TShmSegment::Create(d, bytes);
        }
    }
    // The constructor is private, so make_unique cannot call it.
    return std::unique_ptr<TX11Screen>(new TX11Screen(std::move(impl)));
}

TX11Screen::TX11Screen(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}

TX11Screen::~TX11Screen() {
    // The segment goes first, the display with it.
    if (impl_->shm) impl_->shm->LeaveToConnection();
    impl_->shm.reset();
}

const TScreenDescription& TX11Screen::Description() const {
    return impl_->description;
}

bool TX11Screen::UsesSharedMemory() const {
    return impl_->shm != nullptr;
}

std::vector<TPaletteEntry> TX11Screen::SystemPalette() const {
    // Only Indexed8 has a palette; each call re-reads the colormap from the server, so it is
    // current but costs a round trip.
    if (impl_->layout != TLayout::Indexed8) return {};
    impl_->RefreshColormap();
    return impl_->description.Colormap;
}

std::vector<TMonitor> TX11Screen::Monitors() {
    return QueryMonitors(impl_->display.get(), impl_->root);
}

TRect TX11Screen::ActiveWindow(bool withFrame) {
    return QueryActiveWindow(impl_->display.get(), impl_->root, withFrame);
}

TPointerPicture TX11Screen::Pointer() {
    return QueryPointer(impl_->display.get());
}

void TX11Screen::Read(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bgrx) {
    // Empty or negative sizes write nothing, leaving bgrx untouched.
    if (width <= 0 || height <= 0) return;
    if (surface_) {
        surface_->ReadSurface(x, y, width, height, bgrx);
        return;
    }
    // The whole buffer is zeroed first, so any part outside the screen reads black; BgrxBytes also
    // throws on an overflowing size before anything is written.
    std::memset(bgrx, 0, BgrxBytes(width, height));
    const TScreenDescription& desc = impl_->description;
    // Clips to the screen, with 64-bit sums so x + width cannot overflow. Example: x -10, width
    // 30, screen 1920 wide gives x0 0 and x1 20, and screen column 0 lands at buffer column 10.
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = int32_t(std::min<int64_t>(int64_t(x) + width, desc.Width));
    const int32_t y1 = int32_t(std::min<int64_t>(int64_t(y) + height, desc.Height));
    if (x0 < x1 && y0 < y1) {
        TImagePtr image = impl_->Fetch(x0, y0, x1 - x0, y1 - y0);
        for (int32_t row = y0; row < y1; ++row)
            impl_->RowToBgrx(*image, row - y0, x1 - x0,
                             bgrx + (size_t(row - y) * size_t(width) + size_t(x0 - x)) * 4);
    }
    // Drawn pixels inside the clipped area replace the server's; keys hold the x in their low 32
    // bits and the y in their high 32, and each Read walks the whole map.
    for (const auto& [key, value] : drawn_) {
        const int32_t px = int32_t(uint32_t(key)), py = int32_t(key >> 32);
        if (px >= x0 && px < x1 && py >= y0 && py < y1)
            std::memcpy(bgrx + (size_t(py - y) * size_t(width) + size_t(px - x)) * 4, &value, 4);
    }
}

void TX11Screen::Write(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bgrx) {
    if (width <= 0 || height <= 0) return;
    if (surface_) {
        surface_->WriteSurface(x, y, width, height, bgrx);
        return;
    }
    const TScreenDescription& desc = impl_->description;
    // Each on-screen pixel is kept by its colour under (py << 32) | px, so point 5, 3 becomes (3
    // << 32) | 5; a later write to the same point replaces it, and nothing reaches the server.
    for (int32_t row = 0; row < height; ++row)
        for (int32_t col = 0; col < width; ++col) {
            const int32_t px = x + col, py = y + row;
            if (px < 0 || py < 0 || px >= desc.Width || py >= desc.Height) continue;
            uint32_t value;
            std::memcpy(&value, bgrx + (size_t(row) * size_t(width) + size_t(col)) * 4, 4);
            drawn_[(int64_t(py) << 32) | uint32_t(px)] = value;
        }
}

void TX11Screen::InvertPixel(int32_t x, int32_t y) {
    if (surface_) {
        surface_->InvertSurfacePixel(x, y);
        return;
    }
    // Off the overlay the drawn pixels are kept as colours, so inverting the
    // colour is exact whatever the screen's depth.
    uint8_t p[4];
    // Read sees an earlier drawn value, so inverting twice restores it and the fourth byte is
    // kept; an off-screen point reads zero and Write drops it.
    Read(x, y, 1, 1, p);
    p[0] ^= 0xFF, p[1] ^= 0xFF, p[2] ^= 0xFF;
    Write(x, y, 1, 1, p);
}

void TX11Screen::CheckInside(const TRect& rect) const {
    const TScreenDescription& desc = impl_->description;
    // Right and Bottom may equal the screen's width and height; an empty or negative size is
    // refused.
    if (rect.Left < 0 || rect.Top < 0 || rect.Width() <= 0 || rect.Height() <= 0 ||
        rect.Right > desc.Width || rect.Bottom > desc.Height)
        throw Exception("The rectangle " + std::to_string(rect.Left) + "," +
                        std::to_string(rect.Top) + "," + std::to_string(rect.Width()) + "," +
                        std::to_string(rect.Height()) + " does not lie inside the screen (" +
                        std::to_string(desc.Width) + " x " + std::to_string(desc.Height) + ")");
}

namespace {

// A fetched image's rows, in place.
class TLentImage : public IRowSource {
public:
    // Only 32 bits are declared because LendRows lends nothing but Bgrx32 images.
    explicit TLentImage(TImagePtr image) : image_(std::move(image)) { layout_.Bits = 32; }
    int32_t Width() const override { return image_->width; }
    int32_t Height() const override { return image_->height; }
    const TRowLayout& Layout() const override { return layout_; }
    // Rows are returned in place at the server's stride and the scratch buffer is unused; they
    // stay valid while this object owns the image and, for a shared-memory image, until the next
    // Fetch.
    const uint8_t* Row(int32_t y, uint8_t*) override {
        return reinterpret_cast<const uint8_t*>(image_->data) +
               size_t(y) * size_t(image_->bytes_per_line);
    }

private:
    TImagePtr image_;
    TRowLayout layout_;
};

} // namespace

std::unique_ptr<IRowSource> TX11Screen::LendRows(const TRect& rect) {
    CheckInside(rect);
    // A null result tells the caller to read another way; CheckInside runs first, so a bad
    // rectangle throws even then.
    if (surface_ || !drawn_.empty() || impl_->layout != TLayout::Bgrx32) return nullptr;
    return std::make_unique<TLentImage>(
        impl_->Fetch(rect.Left, rect.Top, rect.Width(), rect.Height()));
}

void TX11Screen::Grab(const TRect& rect, TBitmap& into) {
    CheckInside(rect);
    const int32_t w = rect.Width(), h = rect.Height();
    if (into.PixelFormat() != pfDevice) into.SetPixelFormat(pfDevice);
    into.SetMonochrome(false);
    // Refreshes the colormap so an indexed screen's conversions in Read use its current colours.
    impl_->RefreshColormap();
    into.SetSize(w, h);

    // A direct copy needs server rows already in the bitmap's format: no surface, nothing drawn, a
    // row-copy layout and equal bits per pixel.
    const bool direct = !surface_ && drawn_.empty() && impl_->layout != TLayout::Generic &&
                        into.BitsPerPixel() == DeviceBitsOf(impl_->layout);
    if (!direct) {
        // Otherwise the pixels go through Read as B, G, R, x, and WriteBGRX converts them to the
        // bitmap's own format.
        std::vector<uint8_t> rows(BgrxBytes(w, h));
        Read(rect.Left, rect.Top, w, h, rows.data());
        into.WriteBGRX(0, 0, w, h, rows.data());
        return;
    }
    TImagePtr image = impl_->Fetch(rect.Left, rect.Top, w, h);
    // Only the picture's bytes are copied per row, skipping the source's padding: for Rgb565 and
    // width 100 that is 200 bytes.
    const size_t rowBytes = size_t(w) * size_t(into.BitsPerPixel() / 8);
    const auto* src = reinterpret_cast<const uint8_t*>(image->data);
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(into.ScanLine(row), src + size_t(row) * size_t(image->bytes_per_line),
                    rowBytes);
}

} // namespace plat

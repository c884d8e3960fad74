/*
 * Builds a seeded random picture the size of the default screen, records each pixel's server value
 * and the 0x00RRGGBB colour it shows, then sets it as the root window's background. Pixel values
 * depend on depth: cells allocated in the default colormap at 8, raw 5-6-5 values at 16, and
 * 24-bit RGB otherwise. The display connection stays open until the destructor closes it.
 */
#include "RootPicture.h"

#include "support/TempDir.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace kvtest {

namespace {
// Widens each 5- or 6-bit channel to 8 bits by repeating its top bits, so red 31 becomes 255 and
// green 32 becomes 128|2 = 130.
uint32_t Widen565(unsigned long v) {
    const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}
} // namespace

TRootPicture::TRootPicture(uint32_t seed) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) std::abort();
    display_ = d;
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    width_ = DisplayWidth(d, screen);
    height_ = DisplayHeight(d, screen);
    depth_ = DefaultDepth(d, screen);
    Visual* visual = DefaultVisual(d, screen);
    std::mt19937 random(seed);
    pixels_.resize(size_t(width_) * height_);
    colors_.resize(pixels_.size());

    std::vector<unsigned long> allocated;
    std::vector<uint32_t> allocatedColors;
    if (depth_ == 8) {
        // A dozen colours the test can tell apart, shared from the default colormap.
        const ::Colormap map = DefaultColormap(d, screen);
        for (int i = 0; i < 12; ++i) {
            XColor c{};
            c.red = uint16_t((i * 97 % 256) * 257);
            c.green = uint16_t((i * 53 % 256) * 257);
            c.blue = uint16_t((255 - i * 21) * 257);
            c.flags = DoRed | DoGreen | DoBlue;
            // Aborts if a cell can't be allocated; the stored colour keeps the top 8 bits of the
            // channels the server wrote back.
            if (!XAllocColor(d, map, &c)) std::abort();
            allocated.push_back(c.pixel);
            allocatedColors.push_back(
                uint32_t((c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8)));
        }
        std::vector<XColor> all(256);
        for (int i = 0; i < 256; ++i)
            all[i].pixel = unsigned(i);
        // Reads back all 256 entries, including cells not allocated here, so Colormap() mirrors
        // the server's whole map.
        XQueryColors(d, map, all.data(), 256);
        for (const XColor& c : all)
            colormap_.push_back(uint32_t((c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8)));
    }
    for (size_t i = 0; i < pixels_.size(); ++i) {
        // One draw per pixel in row-major order, so the same seed and screen size give the same
        // picture.
        const uint32_t r = random();
        if (depth_ == 8) {
            const size_t k = r % allocated.size();
            pixels_[i] = allocated[k];
            colors_[i] = allocatedColors[k];
        } else if (depth_ == 16) {
            pixels_[i] = r & 0xFFFF;
            colors_[i] = Widen565(pixels_[i]);
        } else {
            pixels_[i] = r & 0xFFFFFF;
            colors_[i] = uint32_t(pixels_[i]);
        }
    }

    XImage* image = XCreateImage(d, visual, unsigned(depth_), ZPixmap, 0, nullptr, unsigned(width_),
                                 unsigned(height_), 32, 0);
    // The image was created without data, so the buffer is allocated here; XDestroyImage frees it
    // along with the image.
    image->data = static_cast<char*>(std::calloc(size_t(image->bytes_per_line), size_t(height_)));
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            XPutPixel(image, x, y, Pixel(x, y));
    const Pixmap pixmap =
        XCreatePixmap(d, root, unsigned(width_), unsigned(height_), unsigned(depth_));
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, unsigned(width_), unsigned(height_));
    XFreeGC(d, gc);
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(d, root, pixmap);
    XClearWindow(d, root);
    XFreePixmap(d, pixmap); // the root keeps it as its background
    // Blocks until the server has handled every request, so the background is set before the
    // constructor returns.
    XSync(d, False);
}

TRootPicture::~TRootPicture() {
    XCloseDisplay(static_cast<Display*>(display_));
}

} // namespace kvtest

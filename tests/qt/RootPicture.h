#pragma once
// A known picture shown on the root window of the current DISPLAY: set as the
// root's background, so it is what the screen shows wherever no window
// covers it (and again when a window goes away).
#include <cstdint>
#include <string>
#include <vector>

namespace kvtest {

class TRootPicture {
public:
    // A seeded pattern of random pixels over the whole screen. On a true-colour
    // screen every colour the depth holds may occur; on a colormapped screen
    // the pixels use a few colours allocated in the default colormap.
    explicit TRootPicture(uint32_t seed);
    ~TRootPicture();
    TRootPicture(const TRootPicture&) = delete;
    TRootPicture& operator=(const TRootPicture&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Depth() const { return depth_; }
    // The server's pixel value at (x, y) (24-bit RGB, 5-6-5, or colormap index).
    unsigned long Pixel(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }
    // The colour the screen shows there, 0x00RRGGBB with 8 bits a channel
    // (5- and 6-bit channels widened by repeating their top bits).
    uint32_t Color(int x, int y) const { return colors_[size_t(y) * width_ + x]; }
    // The default colormap's 256 entries as 0x00RRGGBB (depth 8 only).
    const std::vector<uint32_t>& Colormap() const { return colormap_; }

private:
    void* display_ = nullptr;
    int width_ = 0, height_ = 0, depth_ = 0;
    std::vector<unsigned long> pixels_;
    std::vector<uint32_t> colors_;
    std::vector<uint32_t> colormap_;
};

} // namespace kvtest

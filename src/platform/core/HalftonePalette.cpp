// Our halftone palette, the one fixed 256-entry palette used wherever the
// platform's halftone palette is asked for (8-bit conversion without a palette
// of the bitmap's own, CreateHalftonePalette, the GIF writer's reduction).
//
// How it is built, in index order:
//   0..9      the first 10 system colours (black and the dark colours), so
//             that the stock entries sit where a system palette keeps them;
//   10..225   the 6 × 6 × 6 colour cube with levels 0, 51, 102, 153, 204, 255,
//             red varying slowest and blue fastest: entry 10 + 36 r + 6 g + b;
//   226..245  20 extra greys round(k × 51 / 5) for k = 1..24 without the
//             multiples of 5, which cut each 51-step between the cube's own
//             greys into five, so grey ramps are matched within 5 levels;
//   246..255  the last 10 system colours, ending in white.
// As in a system palette, black is index 0 and white index 255, so inverting
// the index bits (focus rectangles on 8-bit surfaces) swaps the two.
#include "platform/core/Palette.h"

#include <cmath>

namespace plat {

const std::vector<TPaletteEntry>& HalftoneColors() {
    static const std::vector<TPaletteEntry> colors = [] {
        std::vector<TPaletteEntry> p;
        p.reserve(256);
        const auto& system = SystemColors20();
        p.insert(p.end(), system.begin(), system.begin() + 10);
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    p.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51), 0});
        for (int k = 1; k < 25; ++k) {
            if (k % 5 == 0) continue;
            const auto v = static_cast<uint8_t>(std::lround(k * 51.0 / 5.0));
            p.push_back({v, v, v, 0});
        }
        p.insert(p.end(), system.begin() + 10, system.end());
        return p;
    }();
    return colors;
}

} // namespace plat

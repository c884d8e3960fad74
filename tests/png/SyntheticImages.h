#pragma once
// Deterministic pictures and byte streams for the tests and the benchmark: a
// screenshot-like picture (flat areas, window frames, lines of small glyphs, a
// few photo areas) and a photo-like one (smooth shapes under sensor noise).
#include "imagelib/LinearBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kvtest {

// Fills a pf24bit picture (already allocated) like a desktop screenshot.
inline void FillScreenshot(kv::TLinearBitmap& bmp, uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t w = bmp.Width, h = bmp.Height;
    auto put = [&](int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = bmp.RowPointer(y) + 3 * x;
        p[0] = b;
        p[1] = g;
        p[2] = r;
    };
    auto rect = [&](int32_t x0, int32_t y0, int32_t rw, int32_t rh, uint8_t r, uint8_t g,
                    uint8_t b) {
        for (int32_t y = y0; y < y0 + rh; ++y)
            for (int32_t x = x0; x < x0 + rw; ++x)
                put(x, y, r, g, b);
    };
    // Desktop: a vertical gradient.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            put(x, y, uint8_t(30 + y * 60 / h), uint8_t(60 + y * 80 / h), 140);
    // 96 glyphs of 6 x 9 pixels, each a random pattern that reads like a letter.
    std::vector<uint64_t> glyphs(96);
    for (auto& g : glyphs)
        g = (uint64_t(rng()) << 32 | rng()) & ((uint64_t(1) << 54) - 1);
    const int windows = 3 + int(rng() % 3);
    for (int k = 0; k < windows; ++k) {
        const int32_t ww = w / 3 + int32_t(rng() % uint32_t(w / 2 + 1));
        const int32_t wh = h / 3 + int32_t(rng() % uint32_t(h / 2 + 1));
        const int32_t wx = int32_t(rng() % uint32_t(w - ww / 2 + 1)) - ww / 4;
        const int32_t wy = int32_t(rng() % uint32_t(h - wh / 2 + 1));
        rect(wx - 1, wy - 1, ww + 2, wh + 2, 90, 90, 90);
        for (int32_t y = 0; y < 24; ++y) // title bar
            for (int32_t x = 0; x < ww; ++x)
                put(wx + x, wy + y, uint8_t(20 + x * 100 / ww), 60, 160);
        rect(wx, wy + 24, ww, wh - 24, 250, 250, 250);
        // Lines of text in a few colours.
        for (int32_t ty = wy + 30; ty + 12 < wy + wh; ty += 14) {
            const uint8_t ink = uint8_t(rng() % 4 == 0 ? 200 : 0);
            int32_t tx = wx + 6;
            const int32_t lineEnd = wx + 6 + int32_t(rng() % uint32_t(ww));
            while (tx + 7 < std::min(lineEnd, wx + ww)) {
                if (rng() % 6 == 0) {
                    tx += 5; // a space
                    continue;
                }
                const uint64_t g = glyphs[rng() % glyphs.size()];
                for (int32_t gy = 0; gy < 9; ++gy)
                    for (int32_t gx = 0; gx < 6; ++gx)
                        if (g >> (gy * 6 + gx) & 1) put(tx + gx, ty + gy, ink, 0, 0);
                tx += 7;
            }
        }
    }
    // A few photos: smooth shapes under noise.
    std::normal_distribution<double> noise(0.0, 4.0);
    for (int k = 0; k < 3; ++k) {
        const int32_t pw = w / 6, ph = h / 5;
        const int32_t px = int32_t(rng() % uint32_t(w - pw + 1)),
                      py = int32_t(rng() % uint32_t(h - ph + 1));
        for (int32_t y = 0; y < ph; ++y)
            for (int32_t x = 0; x < pw; ++x) {
                const double v = 110 + 70 * std::sin(x / 17.0 + k) * std::cos(y / 13.0);
                put(px + x, py + y, uint8_t(std::clamp(v + noise(rng), 0.0, 255.0)),
                    uint8_t(std::clamp(v * 0.8 + noise(rng), 0.0, 255.0)),
                    uint8_t(std::clamp(255 - v + noise(rng), 0.0, 255.0)));
            }
    }
}

// Fills a pf24bit picture (already allocated) like a photograph.
inline void FillPhoto(kv::TLinearBitmap& bmp, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 3.0);
    const double fx = 20 + rng() % 40, fy = 15 + rng() % 30;
    for (int32_t y = 0; y < bmp.Height; ++y) {
        uint8_t* row = bmp.RowPointer(y);
        for (int32_t x = 0; x < bmp.Width; ++x) {
            const double base =
                120 + 60 * std::sin(x / fx) * std::cos(y / fy) + 40 * std::sin((x + 2 * y) / 97.0);
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = uint8_t(std::clamp(base + 25 * c - 25 + noise(rng), 0.0, 255.0));
        }
    }
}

// The first n raw bytes of a screenshot-like picture 1024 pixels wide.
inline std::vector<uint8_t> ScreenshotBytes(size_t n, uint32_t seed) {
    kv::TLinearBitmap bmp;
    bmp.Allocate(1024, int32_t(n / 3072 + 1), kv::TPixelFormat::pf24bit);
    FillScreenshot(bmp, seed);
    return std::vector<uint8_t>(bmp.Data, bmp.Data + n);
}

} // namespace kvtest

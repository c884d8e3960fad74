#include "TestPages.h"

#include <algorithm>
#include <cmath>

namespace kvtest {

THeldPage::THeldPage(int32_t width, int32_t height, plat::TRowLayout layout, double pixelsPerInch)
    : width_(width), height_(height), layout_(std::move(layout)), ppi_(pixelsPerInch),
      rowBytes_(layout_.RowBytes(width)), pixels_(rowBytes_ * size_t(height)) {}

plat::TRowLayout GreyLayout(int bits) {
    plat::TRowLayout layout;
    layout.Order = plat::TRowOrder::Grey;
    layout.Bits = bits;
    return layout;
}

plat::TRowLayout RgbLayout() {
    plat::TRowLayout layout;
    layout.Order = plat::TRowOrder::Rgb;
    layout.Bits = 24;
    return layout;
}

std::string LineArtName(TLineArt kind) {
    switch (kind) {
    case TLineArt::White:
        return "White";
    case TLineArt::Black:
        return "Black";
    case TLineArt::Random:
        return "Random";
    case TLineArt::Sparse:
        return "Sparse";
    case TLineArt::Runs:
        return "Runs";
    case TLineArt::Text:
        return "Text";
    case TLineArt::Stripes:
        return "Stripes";
    case TLineArt::Checker:
        return "Checker";
    }
    return "?";
}

namespace {

void SetBlack(std::vector<uint8_t>& bits, size_t rowBytes, int32_t x, int32_t y) {
    bits[size_t(y) * rowBytes + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
}

} // namespace

std::vector<uint8_t> MakeLineArt(TLineArt kind, int32_t width, int32_t height,
                                 std::mt19937& random) {
    const size_t rowBytes = (size_t(width) + 7) / 8;
    std::vector<uint8_t> bits(rowBytes * size_t(height));
    std::uniform_int_distribution<int> byte(0, 255);
    switch (kind) {
    case TLineArt::White:
        break;
    case TLineArt::Black:
        std::fill(bits.begin(), bits.end(), 0xFF);
        break;
    case TLineArt::Random:
        for (auto& b : bits)
            b = uint8_t(byte(random));
        break;
    case TLineArt::Sparse: // isolated dots: long runs, many pass modes
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (byte(random) < 3) SetBlack(bits, rowBytes, x, y);
        break;
    case TLineArt::Runs: // rows of random runs of every length up to 3000, one row unlike the next
        for (int32_t y = 0; y < height; ++y) {
            std::uniform_int_distribution<int32_t> run(1, y % 2 ? 3000 : 70);
            bool black = byte(random) % 2;
            for (int32_t x = 0; x < width; black = !black) {
                const int32_t end = std::min(width, x + run(random));
                for (; x < end; ++x)
                    if (black) SetBlack(bits, rowBytes, x, y);
            }
        }
        break;
    case TLineArt::Stripes: // vertical bars that wander sideways by 0 to 5 pixels
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if ((x + (y * 5 / 3) % 6) / 9 % 2 == 1) SetBlack(bits, rowBytes, x, y);
        break;
    case TLineArt::Checker:
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if ((x / 3 + y / 2) % 2 == 1) SetBlack(bits, rowBytes, x, y);
        break;
    case TLineArt::Text: {
        // Lines of glyph-sized boxes, each a few strokes: vertical stems,
        // horizontal bars and diagonals, with gaps between words.
        std::uniform_int_distribution<int> glyph(6, 14), stroke(0, 4);
        for (int32_t top = 4; top + 24 < height; top += 32) {
            int32_t x = 10;
            while (x + 16 < width) {
                const int32_t w = glyph(random);
                const int kindOfGlyph = stroke(random);
                for (int32_t dy = 0; dy < 20; ++dy)
                    for (int32_t dx = 0; dx < w; ++dx) {
                        const bool stem = dx < 2 || (kindOfGlyph > 1 && dx >= w - 2);
                        const bool bar = (kindOfGlyph % 2 == 0) && (dy < 2 || dy == 10);
                        const bool slant = kindOfGlyph == 3 && std::abs(dx - dy * w / 20) < 2;
                        if (stem || bar || slant) SetBlack(bits, rowBytes, x + dx, top + dy);
                    }
                x += w + 3 + (stroke(random) == 0 ? 12 : 0);
            }
        }
        break;
    }
    }
    // Padding bits are noise: the encoder must not read them.
    if (width % 8 != 0) {
        const uint8_t padding = uint8_t(0xFF >> (width % 8));
        for (int32_t y = 0; y < height; ++y) {
            uint8_t& last = bits[size_t(y) * rowBytes + rowBytes - 1];
            last = uint8_t((last & ~padding) | (byte(random) & padding));
        }
    }
    return bits;
}

std::vector<uint8_t> MakePhoto(int32_t width, int32_t height, int channels, std::mt19937& random) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * size_t(channels));
    std::uniform_real_distribution<double> phase(0, 6.28);
    double p[3] = {phase(random), phase(random), phase(random)};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                double v = 128 + 100 * std::sin(x / 37.0 + p[c]) * std::cos(y / 53.0 + p[c]);
                if (x > width / 3 && x < width / 2 && y > height / 4 && y < height / 2) v = 30;
                pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)] =
                    uint8_t(std::clamp(v, 0.0, 255.0));
            }
    return pixels;
}

} // namespace kvtest

/*
 * Builds the pictures the document tests feed to the writers: each MakePicture fills a THeldPage
 * in one row layout and, beside it, the R, G, B colours that page should show, so a decoded or
 * rendered page can be compared with it byte for byte. Line art and smooth photos come from
 * MakeLineArt and MakePhoto, which both draw from the caller's seeded mt19937. A given seed
 * therefore gives the same picture on every run, but reordering or adding draws changes every
 * later picture.
 */
#include "TestPages.h"

#include <algorithm>
#include <cmath>

namespace kvtest {

// rowBytes_ is computed from layout_, not from the moved-from parameter; this relies on layout_
// being declared before rowBytes_ and pixels_. The buffer starts zero-filled.
THeldPage::THeldPage(int32_t width, int32_t height, plat::TRowLayout layout, double pixelsPerInch)
    : width_(width), height_(height), layout_(std::move(layout)), ppi_(pixelsPerInch),
      rowBytes_(layout_.RowBytes(width)), pixels_(rowBytes_ * size_t(height)) {}

// Only the order and bit count are set; the palette stays empty.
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

// Returned only for a value outside the enum.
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

// Bits run most significant first. For example, x = 10 sets mask 0x80 >> 2 = 0x20 in byte 1 of the
// row. x and y must lie inside the picture, since nothing here checks them.
void SetBlack(std::vector<uint8_t>& bits, size_t rowBytes, int32_t x, int32_t y) {
    bits[size_t(y) * rowBytes + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
}

} // namespace

std::vector<uint8_t> MakeLineArt(TLineArt kind, int32_t width, int32_t height,
                                 std::mt19937& random) {
    // Rounds up to whole bytes: width 203 gives 26 bytes, the last holding 3 pixels and 5 padding
    // bits.
    const size_t rowBytes = (size_t(width) + 7) / 8;
    // Zero-filled, so every pixel starts white and the White case needs no work.
    std::vector<uint8_t> bits(rowBytes * size_t(height));
    // The same distribution serves the random bytes, the Sparse odds, each row's first Runs colour
    // and the padding noise.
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
    // A value below 3 out of 256 makes about one pixel in 85 black.
    case TLineArt::Sparse: // isolated dots: long runs, many pass modes
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (byte(random) < 3) SetBlack(bits, rowBytes, x, y);
        break;
    case TLineArt::Runs: // rows of random runs of every length up to 3000, one row unlike the next
        for (int32_t y = 0; y < height; ++y) {
            // Even rows draw runs of 1 to 70 and odd rows runs of 1 to 3000, so neighbouring rows
            // differ strongly.
            std::uniform_int_distribution<int32_t> run(1, y % 2 ? 3000 : 70);
            bool black = byte(random) % 2;
            // x advances only in the inner loop, and the colour flips after each run. std::min
            // clips the last run to the width.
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
        // Text lines start every 32 rows from row 4. Each glyph is 20 rows tall, so top + 24 <
        // height keeps every glyph row inside the picture.
        for (int32_t top = 4; top + 24 < height; top += 32) {
            int32_t x = 10;
            // w is at most 14, so x + 16 < width keeps x + dx below the width.
            while (x + 16 < width) {
                const int32_t w = glyph(random);
                const int kindOfGlyph = stroke(random);
                for (int32_t dy = 0; dy < 20; ++dy)
                    for (int32_t dx = 0; dx < w; ++dx) {
                        // The left stem is always drawn. kindOfGlyph 2 to 4 add a right stem, 0, 2
                        // and 4 add bars on rows 0, 1 and 10, and only 3 adds a diagonal.
                        const bool stem = dx < 2 || (kindOfGlyph > 1 && dx >= w - 2);
                        const bool bar = (kindOfGlyph % 2 == 0) && (dy < 2 || dy == 10);
                        // The diagonal follows dx = dy * w / 20. For example, with w = 10 and dy =
                        // 10 it blackens dx 4, 5 and 6.
                        const bool slant = kindOfGlyph == 3 && std::abs(dx - dy * w / 20) < 2;
                        if (stem || bar || slant) SetBlack(bits, rowBytes, x + dx, top + dy);
                    }
                // Glyphs are 3 pixels apart, and one time in five an extra 12 pixels opens a word
                // gap.
                x += w + 3 + (stroke(random) == 0 ? 12 : 0);
            }
        }
        break;
    }
    }
    // Padding bits are noise: the encoder must not read them.
    if (width % 8 != 0) {
        // The mask covers the bits past the width: width 203 leaves 203 % 8 = 3 pixels in the last
        // byte, so the mask is 0xFF >> 3 = 0x1F. Only those bits are replaced by noise; the pixels
        // are kept.
        const uint8_t padding = uint8_t(0xFF >> (width % 8));
        for (int32_t y = 0; y < height; ++y) {
            uint8_t& last = bits[size_t(y) * rowBytes + rowBytes - 1];
            last = uint8_t((last & ~padding) | (byte(random) & padding));
        }
    }
    return bits;
}

// Samples are interleaved, one byte per channel, rows top first.
std::vector<uint8_t> MakePhoto(int32_t width, int32_t height, int channels, std::mt19937& random) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * size_t(channels));
    // Each channel gets its own phase of up to about one turn, so colour photos vary in hue.
    std::uniform_real_distribution<double> phase(0, 6.28);
    double p[3] = {phase(random), phase(random), phase(random)};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // Before clamping, v lies between 28 and 228.
                double v = 128 + 100 * std::sin(x / 37.0 + p[c]) * std::cos(y / 53.0 + p[c]);
                // A flat dark rectangle in the upper middle gives the hard edges.
                if (x > width / 3 && x < width / 2 && y > height / 4 && y < height / 2) v = 30;
                pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)] =
                    uint8_t(std::clamp(v, 0.0, 255.0));
            }
    return pixels;
}

} // namespace kvtest

namespace kvtest {

std::string PictureName(TPictureKind kind) {
    switch (kind) {
    case TPictureKind::Grey1:
        return "Grey1";
    case TPictureKind::IndexedWhiteBlack:
        return "IndexedWhiteBlack";
    case TPictureKind::IndexedBlackWhite:
        return "IndexedBlackWhite";
    case TPictureKind::Grey8:
        return "Grey8";
    case TPictureKind::Rgb24:
        return "Rgb24";
    case TPictureKind::Bgr32:
        return "Bgr32";
    case TPictureKind::Bgr565:
        return "Bgr565";
    case TPictureKind::Indexed8:
        return "Indexed8";
    case TPictureKind::IndexedRedBlue1:
        return "IndexedRedBlue1";
    }
    return "?";
}

TTestPicture MakePicture(TPictureKind kind, int32_t width, int32_t height, double pixelsPerInch,
                         uint32_t seed, TLineArt art) {
    // Each picture owns its generator, so it depends only on its arguments and seed, not on the
    // pictures made before it.
    std::mt19937 random(seed);
    TTestPicture t;
    t.name = PictureName(kind);
    const size_t n = size_t(width) * size_t(height);
    t.rgb.resize(3 * n);
    plat::TRowLayout layout;
    switch (kind) {
    case TPictureKind::Grey1:
    case TPictureKind::IndexedWhiteBlack:
    case TPictureKind::IndexedBlackWhite:
    case TPictureKind::IndexedRedBlue1: {
        // In this art a 1 bit means black.
        const std::vector<uint8_t> black = MakeLineArt(art, width, height, random);
        layout.Bits = 1;
        layout.Order =
            kind == TPictureKind::Grey1 ? plat::TRowOrder::Grey : plat::TRowOrder::Indexed;
        const plat::TPaletteEntry white{255, 255, 255, 0}, dark{0, 0, 0, 0};
        const plat::TPaletteEntry red{200, 30, 10, 0}, blue{20, 40, 220, 0};
        // Which bit value stands for black.
        bool blackIsOne = true;
        if (kind == TPictureKind::IndexedWhiteBlack) layout.Palette = {white, dark};
        if (kind == TPictureKind::IndexedBlackWhite) {
            layout.Palette = {dark, white};
            blackIsOne = false;
        }
        if (kind == TPictureKind::IndexedRedBlue1) layout.Palette = {red, blue};
        if (kind == TPictureKind::Grey1) blackIsOne = false;
        // Red and blue are not black and white, so that kind is treated as colour.
        t.lineArt = kind != TPictureKind::IndexedRedBlue1;
        t.page = std::make_shared<THeldPage>(width, height, layout, pixelsPerInch);
        // Whole bytes are copied, padding included, so the page's padding bits stay random noise
        // as well.
        const size_t rowBytes = (size_t(width) + 7) / 8;
        for (int32_t y = 0; y < height; ++y)
            for (size_t i = 0; i < rowBytes; ++i) {
                const uint8_t b = black[size_t(y) * rowBytes + i];
                t.page->RowData(y)[i] = blackIsOne ? b : uint8_t(~b);
            }
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // Reads bit x most significant first, the same way SetBlack writes it.
                const bool isBlack = black[size_t(y) * rowBytes + size_t(x) / 8] >> (7 - x % 8) & 1;
                // For IndexedRedBlue1 blackIsOne is true, so the art's 1 bits map to palette index
                // 1 (blue) and its 0 bits to red.
                const plat::TPaletteEntry e = kind == TPictureKind::IndexedRedBlue1
                                                  ? (isBlack == blackIsOne ? blue : red)
                                              : isBlack ? dark
                                                        : white;
                uint8_t* out = &t.rgb[3 * (size_t(y) * size_t(width) + size_t(x))];
                out[0] = e.peRed;
                out[1] = e.peGreen;
                out[2] = e.peBlue;
            }
        return t;
    }
    case TPictureKind::Grey8: {
        const std::vector<uint8_t> grey = MakePhoto(width, height, 1, random);
        // Marks a picture whose output should be single-channel grey.
        t.grey = true;
        t.page = std::make_shared<THeldPage>(width, height, GreyLayout(8), pixelsPerInch);
        for (int32_t y = 0; y < height; ++y)
            std::copy_n(&grey[size_t(y) * size_t(width)], width, t.page->RowData(y));
        for (size_t i = 0; i < n; ++i)
            t.rgb[3 * i] = t.rgb[3 * i + 1] = t.rgb[3 * i + 2] = grey[i];
        return t;
    }
    case TPictureKind::Rgb24:
    case TPictureKind::Bgr32: {
        // The photo is the reference itself; the page rows below are derived from it.
        t.rgb = MakePhoto(width, height, 3, random);
        const bool bgr = kind == TPictureKind::Bgr32;
        layout = RgbLayout();
        if (bgr) {
            layout.Order = plat::TRowOrder::Bgr;
            layout.Bits = 32;
        }
        t.page = std::make_shared<THeldPage>(width, height, layout, pixelsPerInch);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* in = &t.rgb[3 * (size_t(y) * size_t(width) + size_t(x))];
                // Bgr32 takes 4 bytes per pixel and Rgb24 takes 3.
                uint8_t* out = t.page->RowData(y) + size_t(x) * (bgr ? 4 : 3);
                if (bgr) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                    // The reference holds only R, G, B, so any trace of this byte in the output
                    // shows up as a difference.
                    out[3] = 0x5A; // unused byte: must not show
                } else {
                    std::copy_n(in, 3, out);
                }
            }
        return t;
    }
    case TPictureKind::Bgr565: {
        layout.Order = plat::TRowOrder::Bgr565;
        layout.Bits = 16;
        t.page = std::make_shared<THeldPage>(width, height, layout, pixelsPerInch);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // Smooth enough for JPEG: a gradient plus a little noise.
                const uint32_t r = uint32_t(x * 31 / width), g = uint32_t(y * 63 / height),
                               b = uint32_t((x + y) * 31 / (width + height));
                // Red takes the top 5 bits, green the middle 6 and blue the low 5.
                const uint16_t value = uint16_t(r << 11 | g << 5 | b);
                uint8_t* out = t.page->RowData(y) + 2 * size_t(x);
                // The low byte is stored first.
                out[0] = uint8_t(value);
                out[1] = uint8_t(value >> 8);
                // The platform widens 5 and 6 bits by repeating their top bits.
                uint8_t* rgb = &t.rgb[3 * (size_t(y) * size_t(width) + size_t(x))];
                // For example, r = 30 gives 240 | 7 = 247, and g = 62 gives 248 | 3 = 251.
                rgb[0] = uint8_t(r << 3 | r >> 2);
                rgb[1] = uint8_t(g << 2 | g >> 4);
                rgb[2] = uint8_t(b << 3 | b >> 2);
            }
        return t;
    }
    case TPictureKind::Indexed8: {
        layout.Order = plat::TRowOrder::Indexed;
        layout.Bits = 8;
        // Index i shows as (i, 255 - i, i / 2 + 60), and the reference below repeats the same
        // formula.
        for (int i = 0; i < 256; ++i)
            layout.Palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2 + 60), 0});
        t.page = std::make_shared<THeldPage>(width, height, layout, pixelsPerInch);
        const std::vector<uint8_t> grey = MakePhoto(width, height, 1, random);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t index = grey[size_t(y) * size_t(width) + size_t(x)];
                t.page->RowData(y)[x] = index;
                uint8_t* rgb = &t.rgb[3 * (size_t(y) * size_t(width) + size_t(x))];
                rgb[0] = index;
                rgb[1] = uint8_t(255 - index);
                rgb[2] = uint8_t(index / 2 + 60);
            }
        return t;
    }
    }
    // Reached only for a value outside the enum, and then the page stays null.
    return t;
}

} // namespace kvtest

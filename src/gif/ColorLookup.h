#pragma once
// Colour lookups: map a wanted colour to a palette index and the colour that
// index stands for. Each ditherer asks one of these for every pixel.
#include "platform/core/Palette.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

struct TMatch {
    uint8_t index = 0;
    uint8_t r = 0, g = 0, b = 0;
};

class TColorLookup {
public:
    virtual ~TColorLookup() = default;
    // How many different indices Match can return (0: the lookup is unusable).
    int32_t Colors() const { return colors_; }
    virtual TMatch Match(uint8_t r, uint8_t g, uint8_t b) = 0;

protected:
    int32_t colors_ = 0;
};

// Nearest palette entry by |dr| + |dg| + |db|, remembered per 5-5-5 colour cell.
// Speed over exactness: the first answer in a cell answers for every colour of
// that cell, and the palette's own colours are seeded first (the first entry of
// a cell wins), so a palette colour maps to itself unless an earlier entry
// shares its cell.
class TFastColorLookup final : public TColorLookup {
public:
    explicit TFastColorLookup(plat::HPALETTE palette);
    explicit TFastColorLookup(const std::vector<plat::TPaletteEntry>& entries);
    TMatch Match(uint8_t r, uint8_t g, uint8_t b) override { return MatchFast(r, g, b); }
    // Non-virtual form for ditherers that know their lookup's type.
    TMatch MatchFast(uint8_t r, uint8_t g, uint8_t b) {
        const int cell = Cell(r, g, b);
        int16_t index = cache_[cell];
        if (index < 0) index = cache_[cell] = Search(r, g, b);
        const plat::TPaletteEntry& e = entries_[std::size_t(index)];
        return {uint8_t(index), e.peRed, e.peGreen, e.peBlue};
    }
    static int Cell(uint8_t r, uint8_t g, uint8_t b) {
        return (r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10);
    }

private:
    void Build(const plat::TPaletteEntry* entries, int count);
    int16_t Search(uint8_t r, uint8_t g, uint8_t b) const;
    std::array<plat::TPaletteEntry, 256> entries_{};
    std::array<int16_t, 32768> cache_;
};

// Two colours by luminance L = 77 R + 150 G + 29 B: above 32512 white (index 1),
// else black (index 0).
class TMonochromeLookup final : public TColorLookup {
public:
    TMonochromeLookup() { colors_ = 2; }
    TMatch Match(uint8_t r, uint8_t g, uint8_t b) override {
        const int l = 77 * r + 150 * g + 29 * b;
        return l > 32512 ? TMatch{1, 255, 255, 255} : TMatch{0, 0, 0, 0};
    }
};

// 256 greys: index L >> 8 with L as above.
class TGrayScaleLookup final : public TColorLookup {
public:
    TGrayScaleLookup() { colors_ = 256; }
    TMatch Match(uint8_t r, uint8_t g, uint8_t b) override {
        const auto v = uint8_t((77 * r + 150 * g + 29 * b) >> 8);
        return {v, v, v, v};
    }
};

// The 6 × 6 × 6 web cube: level (c + 3) / 51 per channel, index 36 r + 6 g + b.
class TNetscapeColorLookup final : public TColorLookup {
public:
    TNetscapeColorLookup() { colors_ = 216; }
    TMatch Match(uint8_t r, uint8_t g, uint8_t b) override {
        const int kr = (r + 3) / 51, kg = (g + 3) / 51, kb = (b + 3) / 51;
        return {uint8_t(36 * kr + 6 * kg + kb), uint8_t(51 * kr), uint8_t(51 * kg),
                uint8_t(51 * kb)};
    }
};

} // namespace kv

#pragma once
// Platform palette objects: up to 256 entries of red, green, blue and flags.
// An HPALETTE is an owning handle created by CreatePalette/CopyPalette and freed
// by DeleteObject; bitmaps keep their own copy.
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

struct TPaletteEntry {
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
    bool operator==(const TPaletteEntry&) const = default;
};

// A colour as the platform passes it around: 0x00BBGGRR.
using TColor = uint32_t;
constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}
constexpr uint8_t GetRValue(TColor c) {
    return uint8_t(c);
}
constexpr uint8_t GetGValue(TColor c) {
    return uint8_t(c >> 8);
}
constexpr uint8_t GetBValue(TColor c) {
    return uint8_t(c >> 16);
}

struct TPaletteObject {
    std::vector<TPaletteEntry> entries;
};
using HPALETTE = TPaletteObject*;

constexpr int MaxPaletteEntries = 256;

// Creates a palette of count entries (1..256); nullptr for any other count.
HPALETTE CreatePalette(const TPaletteEntry* entries, int count);
HPALETTE CopyPalette(HPALETTE palette);     // nullptr for nullptr
void DeleteObject(HPALETTE palette);        // nullptr is fine
int GetPaletteEntryCount(HPALETTE palette); // 0 for nullptr
// Copies up to count entries from index start; returns how many were copied.
int GetPaletteEntries(HPALETTE palette, int start, int count, TPaletteEntry* out);

// An owned palette handle: deleted with its owner. get() is the HPALETTE the
// functions above take.
struct TPaletteDeleter {
    void operator()(TPaletteObject* palette) const { DeleteObject(palette); }
};
using TPalettePtr = std::unique_ptr<TPaletteObject, TPaletteDeleter>;
// A palette of the first 256 of entries; empty for no entries.
TPalettePtr MakePalette(const std::vector<TPaletteEntry>& entries);

// The stock default palette: the 20 standard system colours (owned by the
// platform; never delete it).
HPALETTE DefaultPalette();
// The 20 system colours, in the stock palette's order.
const std::vector<TPaletteEntry>& SystemColors20();
// Our fixed 256-entry halftone palette (see HalftonePalette.cpp for how it is
// built). Used wherever the platform's halftone palette is asked for.
const std::vector<TPaletteEntry>& HalftoneColors();
// The 16 standard VGA colours, used when a bitmap without a palette becomes 4-bit.
const std::vector<TPaletteEntry>& VgaColors16();

// Index of the entry nearest to (r, g, b): smallest squared distance, the first
// of equals. Entries must not be empty.
int NearestPaletteIndex(const std::vector<TPaletteEntry>& entries, uint8_t r, uint8_t g, uint8_t b);

} // namespace plat

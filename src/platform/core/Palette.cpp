/*
 * Implements heap-allocated palette handles, the stock palette, fixed colour tables and a
 * nearest-colour search. Palettes are created or copied as new TPaletteObject values, read back by
 * index range and freed by DeleteObject. DeleteObject ignores the single function-local stock
 * palette that DefaultPalette hands out.
 */
#include "platform/core/Palette.h"

#include <algorithm>

namespace plat {

HPALETTE CreatePalette(const TPaletteEntry* entries, int count) {
    // A null source or a count outside 1..256 gives a null handle rather than an empty palette.
    if (entries == nullptr || count < 1 || count > MaxPaletteEntries) return nullptr;
    return new TPaletteObject{std::vector<TPaletteEntry>(entries, entries + count)};
}

HPALETTE CopyPalette(HPALETTE palette) {
    return palette == nullptr ? nullptr : new TPaletteObject{palette->entries};
}

void DeleteObject(HPALETTE palette) {
    // The stock palette belongs to the platform; deleting it is a no-op as on
    // the system this layer stands in for.
    if (palette == DefaultPalette()) return;
    delete palette;
}

int GetPaletteEntryCount(HPALETTE palette) {
    return palette == nullptr ? 0 : static_cast<int>(palette->entries.size());
}

int GetPaletteEntries(HPALETTE palette, int start, int count, TPaletteEntry* out) {
    const int size = GetPaletteEntryCount(palette);
    // With a null buffer the return value is the palette size, e.g. 20 for the stock palette.
    if (out == nullptr) return size; // asking for the count only
    if (start < 0 || count <= 0 || start >= size) return 0;
    // Clamped to what remains: size 20, start 16, count 10 copies 4 entries.
    const int n = std::min(count, size - start);
    std::copy_n(palette->entries.begin() + start, n, out);
    return n;
}

TPalettePtr MakePalette(const std::vector<TPaletteEntry>& entries) {
    // More than 256 entries are cut to 256; an empty vector gives count 0 and so a null pointer.
    return TPalettePtr(CreatePalette(entries.data(), int(std::min<size_t>(entries.size(), 256))));
}

const std::vector<TPaletteEntry>& SystemColors20() {
    static const std::vector<TPaletteEntry> colors = {
        {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
        {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
        {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
        {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
        {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
    };
    return colors;
}

HPALETTE DefaultPalette() {
    // Built once from the 20 system colours and never freed, so every call returns the same
    // address.
    static TPaletteObject stock{SystemColors20()};
    return &stock;
}

const std::vector<TPaletteEntry>& VgaColors16() {
    // The colour table a 4-bit device-independent bitmap gets by default.
    static const std::vector<TPaletteEntry> colors = {
        {0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
        {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0},
        {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
        {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
    };
    return colors;
}

int NearestPaletteIndex(const std::vector<TPaletteEntry>& entries, uint8_t r, uint8_t g,
                        uint8_t b) {
    int best = 0;
    int bestDistance = INT32_MAX;
    for (size_t i = 0; i < entries.size(); ++i) {
        const int dr = entries[i].peRed - r, dg = entries[i].peGreen - g,
                  db = entries[i].peBlue - b;
        // At most 3 × 255² = 195075, well within int.
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) { // strictly smaller: the first of equals stays
            bestDistance = d;
            best = static_cast<int>(i);
            // An exact match cannot be beaten, so the search stops there.
            if (d == 0) break;
        }
    }
    return best;
}

} // namespace plat

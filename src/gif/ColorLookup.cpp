/*
 * Maps colours to palette indices through a 32768-cell cache keyed by 5-5-5 colour, backed by a
 * linear nearest-colour search. Both constructors fill the cache through Build, and MatchFast in
 * the header fills empty cells from Search the first time they are asked for.
 */
#include "gif/ColorLookup.h"

#include <algorithm>
#include <cstdlib>

namespace kv {

TFastColorLookup::TFastColorLookup(plat::HPALETTE palette) {
    std::array<plat::TPaletteEntry, 256> entries;
    const int n = plat::GetPaletteEntries(palette, 0, 256, entries.data());
    Build(entries.data(), n);
}

TFastColorLookup::TFastColorLookup(const std::vector<plat::TPaletteEntry>& entries) {
    Build(entries.data(), int(std::min<size_t>(entries.size(), 256)));
}

void TFastColorLookup::Build(const plat::TPaletteEntry* entries, int count) {
    colors_ = count;
    std::copy(entries, entries + count, entries_.begin());
    // -1 marks a cell with no answer yet; each palette colour then claims its own cell, and the
    // lowest index wins a shared cell.
    cache_.fill(-1);
    for (int i = 0; i < count; ++i) {
        int16_t& cell = cache_[Cell(entries[i].peRed, entries[i].peGreen, entries[i].peBlue)];
        if (cell < 0) cell = int16_t(i);
    }
}

int16_t TFastColorLookup::Search(uint8_t r, uint8_t g, uint8_t b) const {
    // This is above the largest possible distance (3 × 255 = 765), so the first entry always
    // becomes best; on a tie the lower index is kept.
    int best = 0x30000;
    int16_t bestIndex = 0;
    for (int i = 0; i < colors_; ++i) {
        const plat::TPaletteEntry& e = entries_[size_t(i)];
        const int d = std::abs(e.peRed - r) + std::abs(e.peGreen - g) + std::abs(e.peBlue - b);
        if (d < best) {
            best = d;
            bestIndex = int16_t(i);
        }
    }
    return bestIndex;
}

} // namespace kv

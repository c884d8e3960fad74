/*
 * Stores colours as packed R, G, B bytes in a fixed 256-entry array, with count_ marking the used
 * prefix. Every edit clears the sorted flag and calls the Changed hook, and SaveToStream pads the
 * written table to a power of two.
 */
#include "gif/ColorMap.h"

#include "gif/GIFTypes.h"

#include <algorithm>
#include <cstring>

namespace kv {

plat::TColor TGIFColorMap::Color(int index) const {
    if (index < 0 || index >= count_) throw GIFException("Invalid color index");
    const uint8_t* e = &entries_[size_t(index) * 3];
    return plat::RGB(e[0], e[1], e[2]);
}

void TGIFColorMap::AddRGB(uint8_t r, uint8_t g, uint8_t b) {
    if (count_ >= MaxColors) throw GIFException("Color table overflow");
    uint8_t* e = &entries_[size_t(count_) * 3];
    e[0] = r;
    e[1] = g;
    e[2] = b;
    ++count_;
    sorted_ = false;
    Changed();
}

int TGIFColorMap::Add(plat::TColor color) {
    AddRGB(plat::GetRValue(color), plat::GetGValue(color), plat::GetBValue(color));
    return count_ - 1;
}

void TGIFColorMap::Delete(int index) {
    if (index < 0 || index >= count_) throw GIFException("Invalid color index");
    // Shifts the triples after index down by one; with 5 colours, deleting index 1 moves 3 triples
    // (9 bytes).
    std::memmove(&entries_[size_t(index) * 3], &entries_[size_t(index + 1) * 3],
                 size_t(count_ - index - 1) * 3);
    --count_;
    sorted_ = false;
    Changed();
}

int TGIFColorMap::IndexOf(plat::TColor color) const {
    const uint8_t r = plat::GetRValue(color), g = plat::GetGValue(color),
                  b = plat::GetBValue(color);
    // With duplicate colours, the highest index is the one returned.
    for (int i = count_ - 1; i >= 0; --i) {
        const uint8_t* e = &entries_[size_t(i) * 3];
        if (e[0] == r && e[1] == g && e[2] == b) return i;
    }
    return -1;
}

void TGIFColorMap::Clear() {
    count_ = 0;
    sorted_ = false;
    Changed();
}

void TGIFColorMap::ImportEntries(const plat::TPaletteEntry* entries, int count) {
    // Clamped to the free room, so importing into a full map adds nothing instead of raising
    // overflow; a count of 0 or less adds nothing.
    count = std::min(count, MaxColors - count_);
    for (int i = 0; i < count; ++i)
        AddRGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
}

void TGIFColorMap::ImportPalette(plat::HPALETTE palette) {
    std::array<plat::TPaletteEntry, MaxColors> entries;
    const int n = plat::GetPaletteEntries(palette, 0, MaxColors, entries.data());
    ImportEntries(entries.data(), n);
}

int TGIFColorMap::BitsPerPixel() const {
    if (count_ == 0) return 0;
    int bits = 1;
    // Count 5 gives 3 bits (8 ≥ 5); count 1 gives 1 bit, so a written table always has at least 2
    // entries.
    while ((1 << bits) < count_)
        ++bits;
    return bits;
}

void TGIFColorMap::SaveToStream(plat::TStream& stream) const {
    if (count_ == 0) return;
    // Zero-filled so that entries past count_ go out as black triples; with 5 colours, 3 << 3 = 24
    // bytes are written, and the last 9 are zero.
    std::array<uint8_t, 3 * MaxColors> table{};
    std::memcpy(table.data(), entries_.data(), size_t(count_) * 3);
    stream.WriteBuffer(table.data(), int32_t(3 << BitsPerPixel()));
}

} // namespace kv

#pragma once
// A GIF colour table: up to 256 RGB triples held exactly as they are written.
#include "platform/core/Palette.h"
#include "platform/core/Stream.h"

#include <array>
#include <cstdint>

namespace kv {

class TGIFColorMap {
public:
    static constexpr int MaxColors = 256;
    virtual ~TGIFColorMap() = default;

    int Count() const { return count_; }
    // Red, green, blue triples, Count() of them.
    const uint8_t* Data() const { return entries_.data(); }
    plat::TColor Color(int index) const; // "Invalid color index" outside 0..Count-1
    // Appends a platform colour (0x00BBGGRR) and returns its index; the 257th
    // raises GIFException "Color table overflow".
    int Add(plat::TColor color);
    void AddRGB(uint8_t r, uint8_t g, uint8_t b);
    // Raises GIFException "Invalid color index" outside 0..Count-1.
    void Delete(int index);
    // Index of the colour, searching from the last entry backwards; -1 if absent.
    int IndexOf(plat::TColor color) const;
    void Clear();
    // Appends the palette's entries (at most 256 in all).
    void ImportPalette(plat::HPALETTE palette);
    void ImportEntries(const plat::TPaletteEntry* entries, int count);
    // 0 for an empty map, else the smallest b >= 1 with 2^b >= Count().
    int BitsPerPixel() const;
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value) { sorted_ = value; }
    // Count() triples, then zero triples up to 2^BitsPerPixel() entries; nothing
    // for an empty map.
    void SaveToStream(plat::TStream& stream) const;

protected:
    virtual void Changed() {}

private:
    std::array<uint8_t, 3 * MaxColors> entries_{};
    int count_ = 0;
    bool sorted_ = false;
};

// The logical screen's table (owned by the header) and a frame's own table.
class TGIFGlobalColorMap final : public TGIFColorMap {};
class TGIFLocalColorMap final : public TGIFColorMap {};

} // namespace kv

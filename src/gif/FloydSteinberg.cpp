#include "gif/FloydSteinberg.h"

#include "platform/core/CheckedSize.h"
#include "platform/core/Exceptions.h"

namespace kv {

namespace {
inline TMatch MatchOf(TColorLookup& lookup, uint8_t r, uint8_t g, uint8_t b) {
    return lookup.Match(r, g, b);
}
inline TMatch MatchOf(TFastColorLookup& lookup, uint8_t r, uint8_t g, uint8_t b) {
    return lookup.MatchFast(r, g, b);
}
} // namespace

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int32_t width, TColorLookup& lookup)
    : TDitherEngine(width, lookup) {
    const auto slots = plat::CheckedAdd(width, 2);
    const auto values = slots ? plat::CheckedMul(*slots, 3) : std::nullopt;
    if (!values) throw plat::EOutOfMemory("Out of memory");
    errors_.assign(size_t(*values), 0);
}

// The corrected value of one channel: the error of this slot and of the pixel
// before, rounded and truncated toward zero, clamped to 0..255.
[[gnu::always_inline]] inline int Corrected(int c, int32_t slot, int32_t current) {
    const int v = c + (slot + current + 8) / 16;
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Spreads one channel's error e: 3/16 into the slot just read, 5/16 and 1/16
// into the running sums for the row below, 7/16 to the next pixel.
[[gnu::always_inline]] inline void Spread(int32_t e, int32_t& slot, int32_t& current,
                                          int32_t& below, int32_t& belowPrev) {
    if (e != 0) {
        slot = belowPrev + 3 * e;
        belowPrev = below + 5 * e;
        below = e;
        current = 7 * e;
    } else {
        current = 0;
    }
}

// One pixel: slot is this pixel's slot of the error row. Kept apart from the
// members, channel by channel, so that a row loop holds the sums in registers.
template <class Lookup, class Sums>
[[gnu::always_inline]] inline uint8_t Diffuse(Lookup& lookup, Sums& s, int32_t* slot, uint8_t r,
                                              uint8_t g, uint8_t b) {
    const int vr = Corrected(r, slot[0], s.current[0]);
    const int vg = Corrected(g, slot[1], s.current[1]);
    const int vb = Corrected(b, slot[2], s.current[2]);
    const TMatch m = MatchOf(lookup, uint8_t(vr), uint8_t(vg), uint8_t(vb));
    Spread(vr - m.r, slot[0], s.current[0], s.below[0], s.belowPrev[0]);
    Spread(vg - m.g, slot[1], s.current[1], s.below[1], s.belowPrev[1]);
    Spread(vb - m.b, slot[2], s.current[2], s.below[2], s.belowPrev[2]);
    return m.index;
}

template <class Lookup>
uint8_t TFloydSteinbergDitherer::Step(Lookup& lookup, uint8_t r, uint8_t g, uint8_t b) {
    Sums s = sums_;
    const uint8_t index = Diffuse(lookup, s, &errors_[size_t(slot_) * 3], r, g, b);
    sums_ = s;
    column_ += direction_;
    slot_ += direction_;
    return index;
}

uint8_t TFloydSteinbergDitherer::Dither(uint8_t r, uint8_t g, uint8_t b) {
    return Step(lookup_, r, g, b);
}

void TFloydSteinbergDitherer::NextLine() {
    int32_t* slot = &errors_[size_t(slot_) * 3];
    for (int i = 0; i < 3; ++i)
        slot[i] = sums_.belowPrev[i];
    sums_ = Sums{};
    EndLineBase();
    slot_ = direction_ > 0 ? 0 : width_ + 1;
}

template <class Lookup>
void TFloydSteinbergDitherer::Row(Lookup& lookup, const uint8_t* bgr, uint8_t* indices) {
    Sums s = sums_;
    const int32_t step = direction_;
    int32_t* slot = &errors_[size_t(slot_) * 3];
    int32_t x = column_;
    for (; x >= 0 && x < width_; x += step, slot += 3 * step) {
        const uint8_t* px = bgr + 3 * x;
        indices[x] = Diffuse(lookup, s, slot, px[2], px[1], px[0]);
    }
    slot_ = int32_t((slot - errors_.data()) / 3);
    column_ = x;
    sums_ = s;
    NextLine();
}

void TFloydSteinbergDitherer::DitherRow(const uint8_t* bgr, uint8_t* indices) {
    // The halftone road goes through TFastColorLookup; calling it directly lets
    // the per-pixel match inline.
    if (auto* fast = dynamic_cast<TFastColorLookup*>(&lookup_))
        Row(*fast, bgr, indices);
    else
        Row(lookup_, bgr, indices);
}

} // namespace kv

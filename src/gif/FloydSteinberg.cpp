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

template <class Lookup>
inline uint8_t TFloydSteinbergDitherer::Step(Lookup& lookup, uint8_t r, uint8_t g, uint8_t b) {
    int32_t* slot = &errors_[size_t(slot_) * 3];
    const int c[3] = {r, g, b};
    int v[3];
    for (int i = 0; i < 3; ++i) {
        // Integer division truncates toward zero, as the error terms require.
        int t = c[i] + (slot[i] + current_[i] + 8) / 16;
        t = t < 0 ? 0 : (t > 255 ? 255 : t);
        v[i] = t;
        current_[i] = t;
    }
    const TMatch m = MatchOf(lookup, uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]));
    column_ += direction_;
    const int p[3] = {m.r, m.g, m.b};
    for (int i = 0; i < 3; ++i) {
        const int32_t e = v[i] - p[i];
        if (e != 0) {
            slot[i] = belowPrev_[i] + 3 * e;
            belowPrev_[i] = below_[i] + 5 * e;
            below_[i] = e;
            current_[i] = 7 * e;
        } else {
            current_[i] = 0;
        }
    }
    slot_ += direction_;
    return m.index;
}

void TFloydSteinbergDitherer::NextLine() {
    int32_t* slot = &errors_[size_t(slot_) * 3];
    for (int i = 0; i < 3; ++i) {
        slot[i] = belowPrev_[i];
        current_[i] = below_[i] = belowPrev_[i] = 0;
    }
    EndLineBase();
    slot_ = direction_ > 0 ? 0 : width_ + 1;
}

template <class Lookup>
void TFloydSteinbergDitherer::Row(Lookup& lookup, const uint8_t* bgr, uint8_t* indices) {
    while (column_ >= 0 && column_ < width_) {
        const int32_t x = column_;
        const uint8_t* s = bgr + 3 * x;
        indices[x] = Step(lookup, s[2], s[1], s[0]);
    }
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

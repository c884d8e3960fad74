/*
 * Error-diffusion dithering driven by a table of kernel taps. Per channel, the ditherer keeps a
 * ring of error rows. Dither reads the rounded error already spread to the current pixel, maps the
 * corrected colour to a palette entry, and spreads what is left through the taps into later slots.
 * NextLine must follow each line: it clears the spent row and rotates the ring. The derived
 * classes differ only in their rows, margin, divisor and taps.
 */
#include "gif/KernelDitherers.h"

#include "platform/core/CheckedSize.h"
#include "platform/core/Exceptions.h"

#include <algorithm>

namespace kv {

TKernelDitherer::TKernelDitherer(int32_t width, TColorLookup& lookup, int rows, int margin,
                                 int divisor, std::vector<TKernelTap> taps)
    : TDitherEngine(width, lookup), margin_(margin), divisor_(divisor), taps_(std::move(taps)) {
    // At first kernel row i is physical row i; NextLine then rotates this mapping.
    for (int i = 0; i < rows; ++i)
        rows_.push_back(i);
    // Each row holds width + 2 × margin slots, and the buffer holds slots × rows × 3 values; any
    // overflow raises EOutOfMemory. Stucki at width 100 gives 104 slots and 104 × 3 × 3 = 936
    // values.
    const auto slots = plat::CheckedAdd(width, 2 * margin);
    const auto values = slots ? plat::CheckedMul(int64_t(*slots) * rows, 3) : std::nullopt;
    if (!values) throw plat::EOutOfMemory("Out of memory");
    stride_ = size_t(*slots);
    errors_.assign(size_t(*values), 0);
}

uint8_t TKernelDitherer::Dither(uint8_t r, uint8_t g, uint8_t b) {
    const int32_t x = column_;
    const int c[3] = {r, g, b};
    uint8_t v[3];
    // The slots hold error times the divisor, and adding half the divisor first rounds the
    // quotient: with Stucki's 42, a slot of 100 gives (100 + 21) / 42 = 2.
    for (int i = 0; i < 3; ++i) {
        // Truncating division rounds the error toward zero.
        const int t = c[i] + (Slot(0, x, i) + divisor_ / 2) / divisor_;
        // The corrected value is clamped to 0..255 before the palette lookup.
        v[i] = uint8_t(std::clamp(t, 0, 255));
    }
    const TMatch m = Map(v[0], v[1], v[2]);
    const int p[3] = {m.r, m.g, m.b};
    for (int i = 0; i < 3; ++i) {
        // The error is taken from the clamped value, not from the input, and each tap gets error ×
        // weight undivided.
        const int32_t e = v[i] - p[i];
        if (e == 0) continue;
        for (const TKernelTap& tap : taps_)
            Slot(tap.row, x + tap.offset * direction_, i) += e * tap.weight;
    }
    return m.index;
}

void TKernelDitherer::NextLine() {
    // The current row is spent: cleared, it becomes the farthest row.
    const size_t first = size_t(rows_[0]) * stride_ * 3;
    // The row is cleared while rows_[0] still names it; the clearing has to come before the
    // rotation.
    std::fill(errors_.begin() + std::ptrdiff_t(first),
              errors_.begin() + std::ptrdiff_t(first + stride_ * 3), 0);
    // For three rows, {0, 1, 2} becomes {1, 2, 0}: the old next row is now current, and the
    // cleared row 0 becomes the farthest row.
    std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
    EndLineBase();
}

namespace {
// The current-row taps sit at offsets 1 and 2 and the lower rows span offsets −2..2. Zero weights,
// such as Sierra's outer after-row weights, make no tap.
std::vector<TKernelTap> FiveByThree(const int current[2], const int next[5], const int after[5]) {
    std::vector<TKernelTap> taps = {{0, 1, current[0]}, {0, 2, current[1]}};
    for (int i = 0; i < 5; ++i) {
        if (next[i]) taps.push_back({1, i - 2, next[i]});
        if (after[i]) taps.push_back({2, i - 2, after[i]});
    }
    return taps;
}
} // namespace

T5by3Ditherer::T5by3Ditherer(int32_t width, TColorLookup& lookup, int divisor, const int current[2],
                             const int next[5], const int after[5])
    : TKernelDitherer(width, lookup, 3, 2, divisor, FiveByThree(current, next, after)) {}

namespace {
// The weights add up to each divisor: Stucki 12 + 20 + 10 = 42, Sierra 8 + 17 + 7 = 32, JaJuNi 12
// + 23 + 13 = 48.
constexpr int StuckiCurrent[2] = {8, 4}, StuckiNext[5] = {2, 4, 8, 4, 2},
              StuckiAfter[5] = {1, 2, 4, 2, 1};
constexpr int SierraCurrent[2] = {5, 3}, SierraNext[5] = {2, 4, 5, 4, 2},
              SierraAfter[5] = {0, 2, 3, 2, 0};
constexpr int JaJuNiCurrent[2] = {7, 5}, JaJuNiNext[5] = {3, 5, 7, 5, 3},
              JaJuNiAfter[5] = {1, 3, 5, 3, 1};
} // namespace

TStuckiDitherer::TStuckiDitherer(int32_t width, TColorLookup& lookup)
    : T5by3Ditherer(width, lookup, 42, StuckiCurrent, StuckiNext, StuckiAfter) {}
TSierraDitherer::TSierraDitherer(int32_t width, TColorLookup& lookup)
    : T5by3Ditherer(width, lookup, 32, SierraCurrent, SierraNext, SierraAfter) {}
TJaJuNiDitherer::TJaJuNiDitherer(int32_t width, TColorLookup& lookup)
    : T5by3Ditherer(width, lookup, 48, JaJuNiCurrent, JaJuNiNext, JaJuNiAfter) {}

// Two rows, with a margin of 2 for the ±2 offsets; the weights add up to 32.
TBurkesDitherer::TBurkesDitherer(int32_t width, TColorLookup& lookup)
    : TKernelDitherer(
          width, lookup, 2, 2, 32,
          {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}) {}

// Four rows, with a margin of 3 for the ±3 offsets; the weights add up to 32 + 84 + 50 + 34 = 200.
TSteveArcheDitherer::TSteveArcheDitherer(int32_t width, TColorLookup& lookup)
    : TKernelDitherer(width, lookup, 4, 3, 200,
                      {{0, 2, 32},
                       {1, -3, 12},
                       {1, -1, 26},
                       {1, 1, 30},
                       {1, 3, 16},
                       {2, -2, 12},
                       {2, 0, 26},
                       {2, 2, 12},
                       {3, -3, 5},
                       {3, -1, 12},
                       {3, 1, 12},
                       {3, 3, 5}}) {}

} // namespace kv

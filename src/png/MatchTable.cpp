// Longest-match search. Every candidate of the ring is a true occurrence of the
// two bytes at the cursor (the table is indexed by the pair itself), so a
// candidate can only beat the best so far if it also agrees at offset best;
// that one byte rejects most candidates before any comparison runs. The search
// ends early when the best match reaches maxLength, since only a strictly
// longer match could replace it; this and the word-at-a-time comparison change
// the speed, never the match chosen.
#include "png/MatchTable.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kv {
namespace {

uint32_t* AllocateSlots() {
    // calloc: the empty state is all zero, and the pages of a large zeroed
    // allocation come from the system untouched until a pair is first used.
    void* p = std::calloc(size_t(65536) * kRingSlots, sizeof(uint32_t));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<uint32_t*>(p);
}

// Bytes (at most limit) that a and b agree on, starting at offset from. Reads
// up to 7 bytes past limit, which the window's mirror covers.
inline int32_t MatchLength(const uint8_t* a, const uint8_t* b, int32_t from, int32_t limit) {
    int32_t len = from;
    if constexpr (std::endian::native == std::endian::little) {
        while (len < limit) {
            uint64_t x, y;
            std::memcpy(&x, a + len, 8);
            std::memcpy(&y, b + len, 8);
            if (const uint64_t diff = x ^ y) {
                len += std::countr_zero(diff) >> 3;
                return len < limit ? len : limit;
            }
            len += 8;
        }
        return limit;
    } else {
        while (len < limit && a[len] == b[len]) ++len;
        return len;
    }
}

} // namespace

TMatchTable::TMatchTable()
    : slots_(AllocateSlots(), std::free), counters_(new uint8_t[65536]()) {}

TMatch TMatchTable::Search(const uint8_t* window, uint32_t cursor, uint32_t position,
                           int32_t maxLength) const {
    const uint8_t* cur = window + cursor;
    const uint32_t key = uint32_t(cur[0]) | uint32_t(cur[1]) << 8;
    const uint32_t* ring = slots_.get() + size_t(key) * kRingSlots;
    const unsigned newest = counters_[key] - 1u;

    TMatch best{2, 0};
    for (unsigned i = 0; i < kRingSlots; ++i) {
        const uint32_t slot = ring[(newest - i) & (kRingSlots - 1)];
        // distance - 1; unsigned, so a slot from the future could not pass either
        const uint32_t back = position - slot;
        if (slot == 0 || back >= uint32_t(kMaxDistance)) break;
        const uint8_t* cand = window + ((cursor - back - 1) & (kWindowSize - 1));
        if (cand[best.Length] != cur[best.Length]) continue;
        const int32_t len = MatchLength(cand, cur, 2, maxLength);
        if (len > best.Length) {
            best = {len, int32_t(back + 1)};
            if (len >= maxLength) break;
        }
    }
    return best;
}

} // namespace kv

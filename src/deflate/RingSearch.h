#pragma once
// The search over a ring of 64, shared by its portable and AVX2 kernels
// (MatchSearch.cpp, MatchSearchAvx2.cpp), which differ only in how they
// learn which candidates agree. Internal to each file that includes it, on
// builtins alone, so that the copy compiled for AVX2 is never another's.
//
// Longest-match search. Every candidate of the ring is a true occurrence of the
// two bytes at the cursor (the table is indexed by the pair itself), and a
// candidate can only replace the best so far if it agrees on every byte up to
// the best length. So the search first learns, for all 64 slots at once, how
// far each agrees on the next four bytes (the vector searches take them from
// those recorded beside the positions, in one load instead of gathering them
// from the input), and then visits only candidates that can still win, newest
// first; beyond that prefix the byte at the best length rejects most of them
// before a comparison runs. The search ends early when the best match reaches
// maxLength, since only a strictly longer match could replace it. None of this
// changes the match chosen, only the work done.
#include "deflate/MatchTable.h"

#include <cstdint>

namespace kv {
namespace {

// For the ring slots (bit p = physical slot p) that hold a candidate in
// reach, how far each agrees with the cursor beyond the two bytes that every
// slot of the pair shares: agree[k] marks the candidates equal on bytes 2 to
// k + 2. Positions grow with insertion, so the slots in reach (at or above
// the floor, within 32 KiB) are exactly the newest ones up to the first empty,
// old or far slot, the set at which the search in age order stops; so each
// slot can be tested on its own, without branches, since the outcomes are
// close to random. Bytes past the input are ignored: the search only
// consults agreement below its best length, which stays below the bytes that
// remain.
struct TAgreement {
    uint64_t agree[4];
};

static inline uint64_t RotateLeft(uint64_t m, unsigned by) {
    by &= 63;
    return by == 0 ? m : m << by | m >> (64 - by);
}

// Visits the candidates that a marks, as described above.
static inline TMatch VisitAgreeing(TAgreement a, const uint32_t* ring, unsigned newest,
                                   const uint8_t* cur, uint32_t position, int32_t maxLength) {
    // Rotate so that the newest slot is bit 63 and age grows downward.
    for (uint64_t& m : a.agree)
        m = RotateLeft(m, 63 - newest);

    // Visit, newest first, only candidates that can beat the best: those that
    // agree on bytes 2 to best (all of them winners while best is below 5),
    // or beyond that on bytes 2 to 5 and, by the quick test, at best.
    TMatch best{2, 0};
    uint64_t older = ~uint64_t(0); // the slots not yet passed
    for (;;) {
        const uint64_t pool = a.agree[best.Length < 5 ? best.Length - 2 : 3] & older;
        if (pool == 0) break;
        const unsigned bit = 63u - unsigned(__builtin_clzll(pool));
        older = (uint64_t(1) << bit) - 1;
        const uint32_t back = position - ring[(bit + newest + 1) & (kRingSlots - 1)];
        const uint8_t* cand = cur - back - 1;
        if (best.Length >= 6 && cand[best.Length] != cur[best.Length]) continue;
        const int32_t len = MatchLength(cand, cur, best.Length < 5 ? 3 : 6, maxLength);
        if (len > best.Length) {
            best = {len, int32_t(back + 1)};
            if (len >= maxLength) break;
        }
    }
    return best;
}

} // namespace
} // namespace kv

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

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
        while (len < limit && a[len] == b[len])
            ++len;
        return len;
    }
}

// The ring slots (by physical index) that hold a candidate in reach whose
// third byte equals want: without that byte no candidate can beat the two
// bytes that every slot of the pair shares. Positions grow with insertion, so
// the slots in reach are exactly the newest ones up to the first empty or far
// slot, the set at which the search in age order stops; each slot can be
// tested on its own, without branches, since the outcome is close to random.
uint64_t CandidateMaskScalar(const uint32_t* ring, const uint8_t* window, uint32_t cursor,
                             uint32_t position, uint8_t want) {
    uint64_t mask = 0;
    for (unsigned p = 0; p < kRingSlots; ++p) {
        const uint32_t back = position - ring[p]; // distance - 1
        const bool near = ring[p] != 0 && back < uint32_t(kMaxDistance);
        const bool third = window[((cursor - back - 1) & (kWindowSize - 1)) + 2] == want;
        mask |= uint64_t(near && third) << p;
    }
    return mask;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KV_MATCH_AVX2 1
// The same eight slots at a time.
__attribute__((target("avx2"))) uint64_t CandidateMaskAvx2(const uint32_t* ring,
                                                           const uint8_t* window, uint32_t cursor,
                                                           uint32_t position, uint8_t want) {
    const __m256i pos = _mm256_set1_epi32(int(position));
    const __m256i farthest = _mm256_set1_epi32(kMaxDistance - 1);
    const __m256i before = _mm256_set1_epi32(int(cursor - 1));
    const __m256i offsetMask = _mm256_set1_epi32(kWindowSize - 1);
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256i wanted = _mm256_set1_epi32(want);
    const __m256i zero = _mm256_setzero_si256();
    uint64_t mask = 0;
    for (unsigned g = 0; g < kRingSlots / 8; ++g) {
        const __m256i slot = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ring + 8 * g));
        const __m256i back = _mm256_sub_epi32(pos, slot);
        const __m256i near =
            _mm256_andnot_si256(_mm256_cmpeq_epi32(slot, zero),
                                _mm256_cmpeq_epi32(_mm256_min_epu32(back, farthest), back));
        const __m256i at = _mm256_and_si256(_mm256_sub_epi32(before, back), offsetMask);
        // Four bytes from each candidate's third; the window's mirror covers
        // the reads past its end.
        const __m256i bytes =
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(window + 2), at, 1);
        const __m256i third = _mm256_cmpeq_epi32(_mm256_and_si256(bytes, byteMask), wanted);
        const __m256i ok = _mm256_and_si256(near, third);
        mask |= uint64_t(uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(ok)))) << (8 * g);
    }
    return mask;
}
#endif

} // namespace

TMatchTable::TMatchTable() : slots_(AllocateSlots(), std::free), counters_(new uint8_t[65536]()) {}

TMatch TMatchTable::Search(const uint8_t* window, uint32_t cursor, uint32_t position,
                           int32_t maxLength) const {
    const uint8_t* cur = window + cursor;
    const uint32_t key = uint32_t(cur[0]) | uint32_t(cur[1]) << 8;
    const uint32_t* ring = slots_.get() + size_t(key) * kRingSlots;
    const unsigned newest = (counters_[key] - 1u) & (kRingSlots - 1);

#ifdef KV_MATCH_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const uint64_t mask = avx2 && AllowVectorSearch
                              ? CandidateMaskAvx2(ring, window, cursor, position, cur[2])
                              : CandidateMaskScalar(ring, window, cursor, position, cur[2]);
#else
    const uint64_t mask = CandidateMaskScalar(ring, window, cursor, position, cur[2]);
#endif
    // Rotate so that the newest slot is bit 63 and age grows downward.
    uint64_t pass = std::rotl(mask, int(63 - newest));
    TMatch best{2, 0};
    while (pass != 0) {
        const unsigned bit = 63u - unsigned(std::countl_zero(pass));
        pass &= ~(uint64_t(1) << bit);
        const uint32_t back = position - ring[(bit + newest + 1) & (kRingSlots - 1)];
        const uint8_t* cand = window + ((cursor - back - 1) & (kWindowSize - 1));
        if (cand[best.Length] != cur[best.Length]) continue;
        const int32_t len = MatchLength(cand, cur, 3, maxLength);
        if (len > best.Length) {
            best = {len, int32_t(back + 1)};
            if (len >= maxLength) break;
        }
    }
    return best;
}

} // namespace kv

// The search over a ring of 64 on 256-bit vectors; compiled for AVX2 alone
// and run only where the processor has it (DeflateKernels.h).
#include "deflate/DeflateKernels.h"
#include "deflate/RingSearch.h"

#ifdef KV_PROCESSOR_X86
#include <cstring>
#include <immintrin.h>

namespace kv {
namespace {

// The same eight slots at a time.
TAgreement CandidatesAvx2(const uint32_t* ring, uint32_t position, uint32_t floor, uint32_t want) {
    const __m256i pos = _mm256_set1_epi32(int(position));
    // Unsigned min with kMaxDistance - 1 returns back itself only when back < kMaxDistance, which
    // is the scalar search's reach test.
    const __m256i farthest = _mm256_set1_epi32(kMaxDistance - 1);
    const __m256i lowest = _mm256_set1_epi32(int(floor));
    const __m256i wanted = _mm256_set1_epi32(int(want));
    const __m256i zero = _mm256_setzero_si256();
    // These masks keep the first one, two and three bytes of each little-endian word, for agree[0]
    // to agree[2].
    const __m256i prefix[3] = {_mm256_set1_epi32(0xFF), _mm256_set1_epi32(0xFFFF),
                               _mm256_set1_epi32(0xFFFFFF)};
    TAgreement a{};
    for (unsigned g = 0; g < kRingSlots / 8; ++g) {
        const __m256i slot = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ring + 8 * g));
        const __m256i back = _mm256_sub_epi32(pos, slot);
        // AVX2 has no unsigned compare, so slot >= floor is tested as max(slot, floor) == slot.
        const __m256i near =
            _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(slot, lowest), slot),
                             _mm256_cmpeq_epi32(_mm256_min_epu32(back, farthest), back));
        // Compares against the following bytes recorded kRingSlots words after the positions, not
        // against the input as the portable search does.
        const __m256i x = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ring + kRingSlots + 8 * g)),
            wanted);
        for (int k = 0; k < 4; ++k) {
            const __m256i masked = k < 3 ? _mm256_and_si256(x, prefix[k]) : x;
            const __m256i ok = _mm256_and_si256(near, _mm256_cmpeq_epi32(masked, zero));
            // Takes one sign bit per lane, so group g fills bits 8g to 8g + 7 of each agreement
            // mask.
            a.agree[k] |= uint64_t(uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(ok))))
                          << (8 * g);
        }
    }
    return a;
}

} // namespace

TMatch kernels::RingSearchAvx2(const uint32_t* ring, unsigned newest, const uint8_t* cur,
                               uint32_t position, int32_t maxLength, uint32_t floor) {
    uint32_t want;
    // These are the four bytes after the pair at cur, matching what Insert records as
    // FollowingBytes.
    std::memcpy(&want, cur + 2, 4);
    return VisitAgreeing(CandidatesAvx2(ring, position, floor, want), ring, newest, cur, position,
                         maxLength);
}

} // namespace kv
#endif

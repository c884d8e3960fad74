// The search over a ring of 64 on 512-bit vectors; compiled for AVX-512
// (Foundation and Conflict Detection) alone and run only where the processor
// has it (DeflateKernels.h).
#include "deflate/DeflateKernels.h"
#include "deflate/RingSearch.h"

#ifdef KV_PROCESSOR_X86
#include <cstring>
#include <immintrin.h>

namespace kv {
namespace {

// Where the processor has 512-bit vectors, the whole search: sixteen slots
// at a time, each slot's match length up to ten bytes is worked out at once
// (bytes 6 to 9 only where 2 to 5 agree), so that a search whose best match
// is shorter than ten bytes, most of them, picks the newest of the longest
// without visiting candidates one by one; only those that agree on ten
// bytes are then compared further. The choice is that of the other searches
// (RingSearch.h).
// GCC 12's vector headers start some results from an undefined vector,
// which its flow analysis then reports as used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
inline __m512i AgreeingBytes(__m512i x) {
    // Bytes agreeing before the first that differs, in each word x != 0.
    const __m512i lowest = _mm512_and_si512(x, _mm512_sub_epi32(_mm512_setzero_si512(), x));
    return _mm512_srli_epi32(_mm512_sub_epi32(_mm512_set1_epi32(31), _mm512_lzcnt_epi32(lowest)),
                             3);
}

TMatch SearchAvx512(const uint32_t* ring, unsigned newest, const uint8_t* cur, uint32_t position,
                    int32_t maxLength, uint32_t floor) {
    const __m512i pos = _mm512_set1_epi32(int(position));
    const __m512i farthest = _mm512_set1_epi32(kMaxDistance);
    const __m512i lowest = _mm512_set1_epi32(int(floor));
    uint32_t w0, w1;
    std::memcpy(&w0, cur + 2, 4);
    std::memcpy(&w1, cur + 6, 4);
    const __m512i want0 = _mm512_set1_epi32(int(w0));
    const __m512i want1 = _mm512_set1_epi32(int(w1));
    const __m512i zero = _mm512_setzero_si512();
    const __m512i cap = _mm512_set1_epi32(maxLength < 10 ? maxLength : 10);
    __m512i len[4];
    __m512i most = zero;
    for (unsigned g = 0; g < 4; ++g) {
        const __m512i slot = _mm512_loadu_si512(ring + 16 * g);
        const __m512i back = _mm512_sub_epi32(pos, slot);
        const __mmask16 near =
            _mm512_cmpge_epu32_mask(slot, lowest) & _mm512_cmplt_epu32_mask(back, farthest);
        if (near == 0) {
            len[g] = zero;
            continue;
        }
        // Bytes 2 to 5 of each candidate, as recorded; then 6 to 9 where 2
        // to 5 agree, from the candidate in reach, which starts back + 1
        // bytes before the cursor.
        const __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(ring + kRingSlots + 16 * g), want0);
        const __m512i offset = _mm512_sub_epi32(zero, back);
        const __mmask16 six = _mm512_mask_cmpeq_epi32_mask(near, x0, zero);
        __m512i l = _mm512_maskz_add_epi32(near & ~six, AgreeingBytes(x0), _mm512_set1_epi32(2));
        if (six) {
            const __m512i x1 =
                _mm512_xor_si512(_mm512_mask_i32gather_epi32(zero, six, offset, cur + 5, 1), want1);
            const __mmask16 ten = _mm512_mask_cmpeq_epi32_mask(six, x1, zero);
            l = _mm512_mask_add_epi32(l, six & ~ten, AgreeingBytes(x1), _mm512_set1_epi32(6));
            l = _mm512_mask_mov_epi32(l, ten, _mm512_set1_epi32(10));
        }
        l = _mm512_min_epi32(l, cap);
        len[g] = l;
        most = _mm512_max_epi32(most, l);
    }
    const int32_t longest = _mm512_reduce_max_epi32(most);
    if (longest < 3) return {2, 0};
    const __m512i top = _mm512_set1_epi32(longest);
    uint64_t winners = 0;
    for (unsigned g = 0; g < 4; ++g)
        winners |= uint64_t(_mm512_cmpeq_epi32_mask(len[g], top)) << (16 * g);
    // Newest slot at bit 63, age growing downward.
    winners = RotateLeft(winners, 63 - newest);
    const auto backOf = [&](unsigned bit) {
        return position - ring[(bit + newest + 1) & (kRingSlots - 1)];
    };
    unsigned bit = 63u - unsigned(__builtin_clzll(winners));
    if (longest < 10 || longest >= maxLength) return {longest, int32_t(backOf(bit) + 1)};
    // Candidates agreeing on ten bytes or more: visit them newest first; the
    // byte at the best length rejects most before a comparison runs.
    TMatch best{9, 0};
    for (;;) {
        const uint32_t back = backOf(bit);
        const uint8_t* cand = cur - back - 1;
        if (best.Length < 10 || cand[best.Length] == cur[best.Length]) {
            const int32_t l = MatchLength(cand, cur, 10, maxLength);
            if (l > best.Length) {
                best = {l, int32_t(back + 1)};
                if (l >= maxLength) break;
            }
        }
        winners &= (uint64_t(1) << bit) - 1;
        if (winners == 0) break;
        bit = 63u - unsigned(__builtin_clzll(winners));
    }
    return best;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace

TMatch kernels::RingSearchAvx512(const uint32_t* ring, unsigned newest, const uint8_t* cur,
                                 uint32_t position, int32_t maxLength, uint32_t floor) {
    return SearchAvx512(ring, newest, cur, position, maxLength, floor);
}

} // namespace kv
#endif

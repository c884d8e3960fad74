// The row filters and their scores on 256-bit vectors; compiled for AVX2
// alone and run only where the processor has it (FilterKernels.h).
#include "png/FilterKernels.h"

#ifdef KV_PROCESSOR_X86
#include <immintrin.h>

namespace kv {
namespace {

inline uint32_t Magnitude(uint8_t v) {
    return v < 128 ? v : 256u - v;
}

// x <= y for unsigned bytes, as a mask.
inline __m256i AtMost(__m256i x, __m256i y) {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(x, y), x);
}

inline __m256i Distance(__m256i x, __m256i y) {
    return _mm256_sub_epi8(_mm256_max_epu8(x, y), _mm256_min_epu8(x, y));
}

// Adds the magnitudes of 32 signed bytes to four 64-bit sums.
inline __m256i AddMagnitudes(__m256i sums, __m256i v) {
    return _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_abs_epi8(v), _mm256_setzero_si256()));
}

// All four candidates and all five scores in one pass over 32 bytes at a
// time, every value in 8-bit lanes. Paeth's third distance |a + b - 2c| is the
// sum of the other two when b and a lie on the same side of c and their
// difference otherwise; a sum past 255 only meets comparisons with distances
// of at most 255, so saturating it changes no choice.
} // namespace

uint8_t kernels::ChooseFilterAvx2(const uint8_t* __restrict in, const uint8_t* __restrict above,
                                  int32_t n, int32_t bpp, uint8_t* __restrict sub) {
    const int32_t lead = bpp < n ? bpp : n;
    uint8_t* __restrict up = sub + n;
    uint8_t* __restrict avg = up + n;
    uint8_t* __restrict paeth = avg + n;
    uint64_t scores[5] = {};

    // One byte with its left neighbours a (raw) and c (prior).
    auto one = [&](int32_t i, uint8_t a, uint8_t c) {
        const uint8_t x = in[i], b = above[i];
        sub[i] = uint8_t(x - a);
        up[i] = uint8_t(x - b);
        avg[i] = uint8_t(x - ((a + b) >> 1));
        paeth[i] = uint8_t(x - PaethPredictor(a, b, c));
        scores[0] += Magnitude(x);
        scores[1] += Magnitude(sub[i]);
        scores[2] += Magnitude(up[i]);
        scores[3] += Magnitude(avg[i]);
        scores[4] += Magnitude(paeth[i]);
    };
    for (int32_t i = 0; i < lead; ++i)
        one(i, 0, 0);

    const __m256i low = _mm256_set1_epi8(1);
    __m256i none = _mm256_setzero_si256(), subs = none, ups = none, avgs = none, paeths = none;
    int32_t i = lead;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i - bpp));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + i));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + i - bpp));
        const __m256i vsub = _mm256_sub_epi8(x, a);
        const __m256i vup = _mm256_sub_epi8(x, b);
        // avg_epu8 rounds up; the odd sums lose that bit again.
        const __m256i floorMean =
            _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), low));
        const __m256i vavg = _mm256_sub_epi8(x, floorMean);
        const __m256i pa = Distance(b, c), pb = Distance(a, c);
        const __m256i sameSide = _mm256_cmpeq_epi8(AtMost(c, b), AtMost(c, a));
        const __m256i pc = _mm256_blendv_epi8(Distance(pa, pb), _mm256_adds_epu8(pa, pb), sameSide);
        const __m256i takeA = _mm256_and_si256(AtMost(pa, pb), AtMost(pa, pc));
        const __m256i predictor =
            _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, AtMost(pb, pc)), a, takeA);
        const __m256i vpaeth = _mm256_sub_epi8(x, predictor);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sub + i), vsub);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(up + i), vup);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(avg + i), vavg);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(paeth + i), vpaeth);
        none = AddMagnitudes(none, x);
        subs = AddMagnitudes(subs, vsub);
        ups = AddMagnitudes(ups, vup);
        avgs = AddMagnitudes(avgs, vavg);
        paeths = AddMagnitudes(paeths, vpaeth);
    }
    for (; i < n; ++i)
        one(i, in[i - bpp], above[i - bpp]);

    const __m256i totals[5] = {none, subs, ups, avgs, paeths};
    uint8_t best = 0;
    uint64_t bestScore = 0;
    for (uint8_t type = 0; type < 5; ++type) {
        alignas(32) uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), totals[type]);
        const uint64_t s = scores[type] + lanes[0] + lanes[1] + lanes[2] + lanes[3];
        if (type == 0 || s < bestScore) {
            bestScore = s;
            best = type;
        }
    }
    return best;
}

} // namespace kv
#endif

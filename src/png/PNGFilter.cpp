// Every filter of every row is computed and scored. Each candidate is one loop
// over the row that reads only the raw and prior rows, so the compiler can run
// it on vectors; the left neighbours of the first pixel are zero, which the
// short loops before the main ones handle.
#include "png/PNGFilter.h"

#include "png/Processor.h"

#include <cstdlib>

#ifdef KV_PROCESSOR_X86
#include <immintrin.h>
#endif

namespace kv {
namespace {

// 64 bits: a row of 2^31 bytes of magnitude 128 does not fit 32.
inline uint64_t Score(const uint8_t* p, int32_t n) {
    uint64_t sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += uint64_t(std::abs(int(int8_t(p[i]))));
    return sum;
}

// Written with 16-bit lanes and selects rather than branches, so that it runs
// on vectors; ties go to the left byte, then the byte above, as PNG defines.
inline uint8_t PaethPredictor(int16_t a, int16_t b, int16_t c) {
    const int16_t pa = int16_t(std::abs(b - c));
    const int16_t pb = int16_t(std::abs(a - c));
    const int16_t pc = int16_t(std::abs(a + b - 2 * c));
    const int16_t bc = pb <= pc ? b : c;
    return uint8_t(pa <= pb && pa <= pc ? a : bc);
}

// Every candidate row and its score, one loop each (the portable path).
uint8_t ChooseFilter(const uint8_t* __restrict in, const uint8_t* __restrict above, int32_t n,
                     int32_t bpp, uint8_t* __restrict sub) {
    const int32_t lead = bpp < n ? bpp : n;
    uint8_t* __restrict up = sub + n;
    uint8_t* __restrict avg = up + n;
    uint8_t* __restrict paeth = avg + n;

    for (int32_t i = 0; i < lead; ++i) {
        sub[i] = in[i];
        avg[i] = uint8_t(in[i] - (above[i] >> 1));
        paeth[i] = uint8_t(in[i] - above[i]); // with a = c = 0 Paeth predicts b
    }
    for (int32_t i = lead; i < n; ++i)
        sub[i] = uint8_t(in[i] - in[i - bpp]);
    for (int32_t i = 0; i < n; ++i)
        up[i] = uint8_t(in[i] - above[i]);
    for (int32_t i = lead; i < n; ++i)
        avg[i] = uint8_t(in[i] - ((in[i - bpp] + above[i]) >> 1));
    for (int32_t i = lead; i < n; ++i)
        paeth[i] = uint8_t(in[i] - PaethPredictor(in[i - bpp], above[i], above[i - bpp]));

    const uint8_t* rows[5] = {in, sub, up, avg, paeth};
    uint8_t best = 0;
    uint64_t bestScore = Score(in, n);
    for (uint8_t type = 1; type < 5; ++type) {
        const uint64_t s = Score(rows[type], n);
        if (s < bestScore) {
            bestScore = s;
            best = type;
        }
    }
    return best;
}

#ifdef KV_PROCESSOR_X86
inline uint32_t Magnitude(uint8_t v) {
    return v < 128 ? v : 256u - v;
}

// x <= y for unsigned bytes, as a mask.
__attribute__((target("avx2"))) inline __m256i AtMost(__m256i x, __m256i y) {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(x, y), x);
}

__attribute__((target("avx2"))) inline __m256i Distance(__m256i x, __m256i y) {
    return _mm256_sub_epi8(_mm256_max_epu8(x, y), _mm256_min_epu8(x, y));
}

// Adds the magnitudes of 32 signed bytes to four 64-bit sums.
__attribute__((target("avx2"))) inline __m256i AddMagnitudes(__m256i sums, __m256i v) {
    return _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_abs_epi8(v), _mm256_setzero_si256()));
}

// All four candidates and all five scores in one pass over 32 bytes at a
// time, every value in 8-bit lanes. Paeth's third distance |a + b - 2c| is the
// sum of the other two when b and a lie on the same side of c and their
// difference otherwise; a sum past 255 only meets comparisons with distances
// of at most 255, so saturating it changes no choice.
__attribute__((target("avx2"))) uint8_t ChooseFilterAvx2(const uint8_t* __restrict in,
                                                         const uint8_t* __restrict above, int32_t n,
                                                         int32_t bpp, uint8_t* __restrict sub) {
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

#endif

} // namespace

TRowFilter::TRowFilter(int32_t rowBytes, int bytesPerPixel)
    : rowBytes_(rowBytes), bpp_(bytesPerPixel), candidates_(new uint8_t[size_t(rowBytes) * 4]) {}

TRowFilter::TChoice TRowFilter::Choose(const uint8_t* raw, const uint8_t* prior) {
    // Plain pointers and restrict: byte stores may otherwise alias the
    // members and the inputs, which keeps the compiler from vectorising.
    uint8_t* sub = candidates_.get();
#ifdef KV_PROCESSOR_X86
    const uint8_t type = VectorBits >= 256 && ProcessorHasAvx2()
                             ? ChooseFilterAvx2(raw, prior, rowBytes_, bpp_, sub)
                             : ChooseFilter(raw, prior, rowBytes_, bpp_, sub);
#else
    const uint8_t type = ChooseFilter(raw, prior, rowBytes_, bpp_, sub);
#endif
    return {type, type == 0 ? raw : sub + size_t(type - 1) * size_t(rowBytes_)};
}

} // namespace kv

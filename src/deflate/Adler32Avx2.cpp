// The Adler-32 sums on 256-bit vectors; compiled for AVX2 alone and run only
// where the processor has it (DeflateKernels.h).
#include "deflate/DeflateKernels.h"

#ifdef KV_PROCESSOR_X86
#include <immintrin.h>

namespace kv {
namespace {

// The sums over count bytes (a multiple of 32, at most one run), 32 at a
// time: a grows by the bytes' sum, b by count times the old a, plus every
// earlier block's sum 32 times for each later block, plus each block's bytes
// weighted 32 down to 1. Every lane stays far below 2^32 within a run.
void AddBlocks(uint32_t& a, uint32_t& b, const uint8_t* p, size_t count) {
    const __m256i weights =
        _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                         13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    __m256i sums = zero, earlier = zero, weighted = zero;
    for (size_t i = 0; i < count; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        earlier = _mm256_add_epi32(earlier, sums);
        sums = _mm256_add_epi32(sums, _mm256_sad_epu8(v, zero));
        weighted =
            _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
    }
    alignas(32) uint32_t lanes[3][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), sums);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), earlier);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), weighted);
    uint64_t total[3] = {};
    for (int k = 0; k < 3; ++k)
        for (uint32_t lane : lanes[k])
            total[k] += lane;
    b = uint32_t(b + count * a + 32 * total[1] + total[2]);
    a = uint32_t(a + total[0]);
}
} // namespace

void kernels::AdlerRunAvx2(uint32_t& a, uint32_t& b, const uint8_t* p, size_t count) {
    const size_t blocks = count & ~size_t(31);
    if (blocks > 0) AddBlocks(a, b, p, blocks);
    for (size_t i = blocks; i < count; ++i) {
        a += p[i];
        b += a;
    }
}

} // namespace kv
#endif

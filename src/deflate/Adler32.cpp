// Both sums are taken modulo 65521. Reducing after every byte and reducing once
// per run of bytes give the same sums; the run is as long as b can grow without
// leaving 32 bits: 5552 bytes of 255 each on top of sums just below 65521.
#include "png/Adler32.h"

#include "png/Processor.h"

#ifdef KV_PROCESSOR_X86
#include <immintrin.h>
#endif

namespace kv {
namespace {
constexpr uint32_t kBase = 65521;
constexpr size_t kMaxRun = 5552;

#ifdef KV_PROCESSOR_X86
// The sums over count bytes (a multiple of 32, at most one run), 32 at a
// time: a grows by the bytes' sum, b by count times the old a, plus every
// earlier block's sum 32 times for each later block, plus each block's bytes
// weighted 32 down to 1. Every lane stays far below 2^32 within a run.
__attribute__((target("avx2"))) void AddBlocks(uint32_t& a, uint32_t& b, const uint8_t* p,
                                               size_t count) {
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
#endif
} // namespace

void AdlerInit(TAdler32& sum) {
    sum.a = 1;
    sum.b = 0;
}

void AdlerUpdate(TAdler32& sum, const void* buffer, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    uint32_t a = sum.a, b = sum.b;
    while (count > 0) {
        size_t run = count < kMaxRun ? count : kMaxRun;
        count -= run;
#ifdef KV_PROCESSOR_X86
        if (AdlerVectorBits >= 256 && run >= 32 && ProcessorHasAvx2()) {
            const size_t blocks = run & ~size_t(31);
            AddBlocks(a, b, p, blocks);
            p += blocks;
            run -= blocks;
        }
#endif
        for (; run > 0; --run) {
            a += *p++;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    sum.a = a;
    sum.b = b;
}

void AdlerUpdateByte(TAdler32& sum, uint8_t byte) {
    sum.a += byte;
    if (sum.a >= kBase) sum.a -= kBase;
    sum.b += sum.a;
    if (sum.b >= kBase) sum.b -= kBase;
}

} // namespace kv

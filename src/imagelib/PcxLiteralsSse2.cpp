// The PCX run coder's copy of bytes that stand for themselves, 16 at a
// time; compiled for SSE2 alone and run only at that level or above
// (PcxKernels.h).
#include "imagelib/PcxKernels.h"

#ifdef KV_PROCESSOR_X86
#include <emmintrin.h>

namespace kv {

// src starts a run, so each byte of a stretch of bytes below 0xC0 that each
// differ from the next is a run of one. The output has room: 2 bytes per
// input byte, and 17 remain.
size_t kernels::PcxLiteralsSse2(const uint8_t* src, const uint8_t* end, uint8_t* out) {
    const uint8_t* const start = src;
    while (end - src >= 17) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 1));
        const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(a, _mm_set1_epi8(char(0xC0))), a);
        const unsigned stop = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, b), high)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
        const int n = stop == 0 ? 16 : __builtin_ctz(stop);
        src += n;
        out += n;
        if (n < 16) break;
    }
    return size_t(src - start);
}

} // namespace kv
#endif

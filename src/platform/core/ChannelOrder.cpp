#include "platform/core/ChannelOrder.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KV_CHANNELS_SSSE3 1
#endif

namespace plat {

namespace {

void SwapRedBlue24Scalar(const uint8_t* in, int32_t count, uint8_t* out) {
    for (int32_t x = 0; x < count; ++x, in += 3, out += 3) {
        const uint8_t first = in[0];
        out[0] = in[2];
        out[1] = in[1];
        out[2] = first;
    }
}

void Bgrx32ToRgb24Scalar(const uint8_t* in, int32_t count, uint8_t* out) {
    for (int32_t x = 0; x < count; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

void Rgb24ToBgrx32Scalar(const uint8_t* in, int32_t count, uint8_t* out) {
    for (int32_t x = 0; x < count; ++x, in += 3, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 0xFF;
    }
}

#ifdef KV_CHANNELS_SSSE3
bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// Five pixels a step; the sixteenth byte written is the next step's first,
// so at least six pixels must remain for the reads and writes to stay inside.
__attribute__((target("ssse3"))) int32_t SwapRedBlue24Ssse3(const uint8_t* in, int32_t count,
                                                            uint8_t* out) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int32_t x = 0;
    for (; count - x >= 6; x += 5, in += 15, out += 15)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order));
    return x;
}

// Four pixels a step into twelve bytes; the four bytes written beyond are
// the next step's, so at least six pixels must remain.
__attribute__((target("ssse3"))) int32_t Bgrx32ToRgb24Ssse3(const uint8_t* in, int32_t count,
                                                            uint8_t* out) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int32_t x = 0;
    for (; count - x >= 6; x += 4, in += 16, out += 12)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order));
    return x;
}

// Four pixels a step from twelve bytes; the read takes sixteen, so at least
// six pixels must remain.
__attribute__((target("ssse3"))) int32_t Rgb24ToBgrx32Ssse3(const uint8_t* in, int32_t count,
                                                            uint8_t* out) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    int32_t x = 0;
    for (; count - x >= 6; x += 4, in += 12, out += 16)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out),
            _mm_or_si128(
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order),
                opaque));
    return x;
}
#endif

} // namespace

void SwapRedBlue24(const uint8_t* in, int32_t count, uint8_t* out) {
    int32_t done = 0;
#ifdef KV_CHANNELS_SSSE3
    if (HasSsse3()) done = SwapRedBlue24Ssse3(in, count, out);
#endif
    SwapRedBlue24Scalar(in + 3 * done, count - done, out + 3 * done);
}

void Bgrx32ToRgb24(const uint8_t* in, int32_t count, uint8_t* out) {
    int32_t done = 0;
#ifdef KV_CHANNELS_SSSE3
    if (HasSsse3()) done = Bgrx32ToRgb24Ssse3(in, count, out);
#endif
    Bgrx32ToRgb24Scalar(in + 4 * done, count - done, out + 3 * done);
}

void Rgb24ToBgrx32(const uint8_t* in, int32_t count, uint8_t* out) {
    int32_t done = 0;
#ifdef KV_CHANNELS_SSSE3
    if (HasSsse3()) done = Rgb24ToBgrx32Ssse3(in, count, out);
#endif
    Rgb24ToBgrx32Scalar(in + 3 * done, count - done, out + 4 * done);
}

} // namespace plat

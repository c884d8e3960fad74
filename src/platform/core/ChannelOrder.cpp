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

void Bgrx32ToBgr24Scalar(const uint8_t* in, int32_t count, uint8_t* out) {
    for (int32_t x = 0; x < count; ++x, in += 4, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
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

void SplitBgr24PlanesScalar(const uint8_t* in, int32_t count, uint8_t* red, uint8_t* green,
                            uint8_t* blue) {
    for (int32_t x = 0; x < count; ++x, in += 3) {
        red[x] = in[2];
        green[x] = in[1];
        blue[x] = in[0];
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

// Four pixels a step into twelve bytes, as Bgrx32ToRgb24Ssse3 without the swap.
__attribute__((target("ssse3"))) int32_t Bgrx32ToBgr24Ssse3(const uint8_t* in, int32_t count,
                                                            uint8_t* out) {
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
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

__attribute__((target("ssse3"))) inline __m128i Plane(__m128i a, __m128i b, __m128i c,
                                                      __m128i fromA, __m128i fromB, __m128i fromC) {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, fromA), _mm_shuffle_epi8(b, fromB)),
                        _mm_shuffle_epi8(c, fromC));
}

// Sixteen pixels (48 bytes, three loads) a step: each plane gathers its bytes
// from the three loads by shuffles that leave the other places zero.
__attribute__((target("ssse3"))) int32_t SplitBgr24PlanesSsse3(const uint8_t* in, int32_t count,
                                                               uint8_t* red, uint8_t* green,
                                                               uint8_t* blue) {
    constexpr char Z = -1; // a place this shuffle leaves zero
    const __m128i redA = _mm_setr_epi8(2, 5, 8, 11, 14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m128i redB = _mm_setr_epi8(Z, Z, Z, Z, Z, 1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z);
    const __m128i redC = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15);
    const __m128i greenA = _mm_setr_epi8(1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m128i greenB = _mm_setr_epi8(Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15, Z, Z, Z, Z, Z);
    const __m128i greenC = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 2, 5, 8, 11, 14);
    const __m128i blueA = _mm_setr_epi8(0, 3, 6, 9, 12, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m128i blueB = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, 2, 5, 8, 11, 14, Z, Z, Z, Z, Z);
    const __m128i blueC = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 1, 4, 7, 10, 13);
    int32_t x = 0;
    for (; count - x >= 16; x += 16, in += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(red + x), Plane(a, b, c, redA, redB, redC));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(green + x),
                         Plane(a, b, c, greenA, greenB, greenC));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blue + x), Plane(a, b, c, blueA, blueB, blueC));
    }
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

void Bgrx32ToBgr24(const uint8_t* in, int32_t count, uint8_t* out) {
    int32_t done = 0;
#ifdef KV_CHANNELS_SSSE3
    if (HasSsse3()) done = Bgrx32ToBgr24Ssse3(in, count, out);
#endif
    Bgrx32ToBgr24Scalar(in + 4 * done, count - done, out + 3 * done);
}

void Rgb24ToBgrx32(const uint8_t* in, int32_t count, uint8_t* out) {
    int32_t done = 0;
#ifdef KV_CHANNELS_SSSE3
    if (HasSsse3()) done = Rgb24ToBgrx32Ssse3(in, count, out);
#endif
    Rgb24ToBgrx32Scalar(in + 3 * done, count - done, out + 4 * done);
}

void SplitBgr24Planes(const uint8_t* in, int32_t count, uint8_t* red, uint8_t* green,
                      uint8_t* blue) {
    int32_t done = 0;
#ifdef KV_CHANNELS_SSSE3
    if (HasSsse3()) done = SplitBgr24PlanesSsse3(in, count, red, green, blue);
#endif
    SplitBgr24PlanesScalar(in + 3 * done, count - done, red + done, green + done, blue + done);
}

} // namespace plat

// The channel-order copies on 16-byte shuffles; compiled for SSSE3 alone,
// and run only where the processor has it (ChannelOrderKernels.h). Nothing
// here may have linkage but the kernels: a shared inline function compiled
// with these instructions could stand in for the portable one elsewhere.
#include "platform/core/ChannelOrderKernels.h"

#ifdef KV_PROCESSOR_X86
#include <immintrin.h>

namespace plat {

namespace {

// As many whole pixels a step as 16 bytes hold on the wider side, by one
// shuffle; the bytes written past a step's pixels are the next step's, so at
// least six pixels must remain for every read and write to stay inside.
// Returns the pixels done; the caller does the rest.
template <int InBytes, int OutBytes>
int32_t ReorderSsse3(const TReorder<InBytes, OutBytes>& r, const uint8_t* in, int32_t count,
                     uint8_t* out) {
    constexpr int Pixels = 16 / (InBytes > OutBytes ? InBytes : OutBytes);
    alignas(16) int8_t order[16], fill[16] = {};
    for (int i = 0; i < 16; ++i)
        order[i] = -1; // a place the shuffle leaves zero
    for (int p = 0; p < Pixels; ++p)
        for (int k = 0; k < OutBytes; ++k) {
            order[p * OutBytes + k] = r.From[k] < 0 ? -1 : int8_t(p * InBytes + r.From[k]);
            fill[p * OutBytes + k] = r.From[k] < 0 ? -1 : 0;
        }
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(order));
    const __m128i set = _mm_load_si128(reinterpret_cast<const __m128i*>(fill));
    int32_t x = 0;
    for (; count - x >= 6; x += Pixels, in += Pixels * InBytes, out += Pixels * OutBytes)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out),
            _mm_or_si128(
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), shuffle),
                set));
    return x;
}

inline __m128i Plane(__m128i a, __m128i b, __m128i c, __m128i fromA, __m128i fromB, __m128i fromC) {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, fromA), _mm_shuffle_epi8(b, fromB)),
                        _mm_shuffle_epi8(c, fromC));
}

// Sixteen pixels (48 bytes, three loads) a step: each plane gathers its bytes
// from the three loads by shuffles that leave the other places zero.
int32_t SplitPlanes(const uint8_t* in, int32_t count, uint8_t* red, uint8_t* green, uint8_t* blue) {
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
} // namespace

namespace kernels {

void SwapRedBlue24Ssse3(const uint8_t* in, int32_t count, uint8_t* out) {
    const int32_t done = ReorderSsse3(TReorder<3, 3>{{2, 1, 0}}, in, count, out);
    SwapRedBlue24Portable(in + 3 * done, count - done, out + 3 * done);
}

void Bgrx32ToRgb24Ssse3(const uint8_t* in, int32_t count, uint8_t* out) {
    const int32_t done = ReorderSsse3(TReorder<4, 3>{{2, 1, 0}}, in, count, out);
    Bgrx32ToRgb24Portable(in + 4 * done, count - done, out + 3 * done);
}

void Bgrx32ToBgr24Ssse3(const uint8_t* in, int32_t count, uint8_t* out) {
    const int32_t done = ReorderSsse3(TReorder<4, 3>{{0, 1, 2}}, in, count, out);
    Bgrx32ToBgr24Portable(in + 4 * done, count - done, out + 3 * done);
}

void Rgb24ToBgrx32Ssse3(const uint8_t* in, int32_t count, uint8_t* out) {
    const int32_t done = ReorderSsse3(TReorder<3, 4>{{2, 1, 0, -1}}, in, count, out);
    Rgb24ToBgrx32Portable(in + 3 * done, count - done, out + 4 * done);
}

void SplitBgr24PlanesSsse3(const uint8_t* in, int32_t count, uint8_t* red, uint8_t* green,
                           uint8_t* blue) {
    const int32_t done = SplitPlanes(in, count, red, green, blue);
    SplitBgr24PlanesPortable(in + 3 * done, count - done, red + done, green + done, blue + done);
}

} // namespace kernels

} // namespace plat
#endif

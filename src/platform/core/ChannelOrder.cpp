// The portable loops and the table of kernels; the SSSE3 kernels are in
// ChannelOrderSsse3.cpp.
#include "platform/core/ChannelOrder.h"

#include "platform/core/ChannelOrderKernels.h"

namespace plat {

namespace {

// For each pixel, output byte k is input byte From[k], or 255 where From[k] is negative. For
// example, Rgb24ToBgrx32 uses {2, 1, 0, -1}, so R, G, B = 10, 20, 30 becomes 30, 20, 10, 255. in
// and out advance by their own pixel sizes.
template <int InBytes, int OutBytes>
void ReorderScalar(const TReorder<InBytes, OutBytes>& r, const uint8_t* in, int32_t count,
                   uint8_t* out) {
    for (int32_t x = 0; x < count; ++x, in += InBytes, out += OutBytes)
        for (int k = 0; k < OutBytes; ++k)
            out[k] = r.From[k] < 0 ? 0xFF : in[r.From[k]];
}

// Each entry pairs a kernel with the level it needs; the field order must match
// TChannelOrderKernels.
constexpr TChannelOrderKernels kPortable = {
    {TKernelLevel::Portable, kernels::SwapRedBlue24Portable},
    {TKernelLevel::Portable, kernels::Bgrx32ToRgb24Portable},
    {TKernelLevel::Portable, kernels::Bgrx32ToBgr24Portable},
    {TKernelLevel::Portable, kernels::Rgb24ToBgrx32Portable},
    {TKernelLevel::Portable, kernels::SplitBgr24PlanesPortable},
};
#ifdef KV_PROCESSOR_X86
// Each SSSE3 kernel hands the pixels its shuffles leave over to the portable loop.
constexpr TChannelOrderKernels kSsse3 = {
    {TKernelLevel::Ssse3, kernels::SwapRedBlue24Ssse3},
    {TKernelLevel::Ssse3, kernels::Bgrx32ToRgb24Ssse3},
    {TKernelLevel::Ssse3, kernels::Bgrx32ToBgr24Ssse3},
    {TKernelLevel::Ssse3, kernels::Rgb24ToBgrx32Ssse3},
    {TKernelLevel::Ssse3, kernels::SplitBgr24PlanesSsse3},
};
// Portable, SSE2, SSSE3, AVX2, AVX-512.
constexpr TChannelOrderKernels kTables[kKernelLevels] = {kPortable, kPortable, kSsse3, kSsse3,
                                                         kSsse3};
#else
// Without x86 every level maps to the portable loops, so whichever level is chosen, the same
// scalar code runs.
constexpr TChannelOrderKernels kTables[kKernelLevels] = {kPortable, kPortable, kPortable, kPortable,
                                                         kPortable};
#endif

} // namespace

namespace kernels {

void SwapRedBlue24Portable(const uint8_t* in, int32_t count, uint8_t* out) {
    // Byte 2 goes to place 0 and byte 0 to place 2, so the same order converts B, G, R to R, G, B
    // and back.
    ReorderScalar(TReorder<3, 3>{{2, 1, 0}}, in, count, out);
}

void Bgrx32ToRgb24Portable(const uint8_t* in, int32_t count, uint8_t* out) {
    // Reads 4 bytes per pixel and writes 3, dropping the fourth byte and reversing the other
    // three.
    ReorderScalar(TReorder<4, 3>{{2, 1, 0}}, in, count, out);
}

void Bgrx32ToBgr24Portable(const uint8_t* in, int32_t count, uint8_t* out) {
    // Keeps the first three bytes in order and drops the fourth.
    ReorderScalar(TReorder<4, 3>{{0, 1, 2}}, in, count, out);
}

void Rgb24ToBgrx32Portable(const uint8_t* in, int32_t count, uint8_t* out) {
    // The -1 makes the fourth output byte 255.
    ReorderScalar(TReorder<3, 4>{{2, 1, 0, -1}}, in, count, out);
}

// Byte 0 of each pixel is blue and byte 2 is red, so the input must be in B, G, R order.
void SplitBgr24PlanesPortable(const uint8_t* in, int32_t count, uint8_t* red, uint8_t* green,
                              uint8_t* blue) {
    for (int32_t x = 0; x < count; ++x, in += 3) {
        red[x] = in[2];
        green[x] = in[1];
        blue[x] = in[0];
    }
}

} // namespace kernels

const TChannelOrderKernels& ChannelOrderKernels() {
    // ChosenKernels picks the table of the level in force out of the five in kTables.
    return ChosenKernels(kTables);
}

void SwapRedBlue24(const uint8_t* in, int32_t count, uint8_t* out) {
    // Each public copy looks the table up on every call and runs that level's kernel for the whole
    // count.
    ChannelOrderKernels().SwapRedBlue24.Run(in, count, out);
}

void Bgrx32ToRgb24(const uint8_t* in, int32_t count, uint8_t* out) {
    ChannelOrderKernels().Bgrx32ToRgb24.Run(in, count, out);
}

void Bgrx32ToBgr24(const uint8_t* in, int32_t count, uint8_t* out) {
    ChannelOrderKernels().Bgrx32ToBgr24.Run(in, count, out);
}

void Rgb24ToBgrx32(const uint8_t* in, int32_t count, uint8_t* out) {
    ChannelOrderKernels().Rgb24ToBgrx32.Run(in, count, out);
}

void SplitBgr24Planes(const uint8_t* in, int32_t count, uint8_t* red, uint8_t* green,
                      uint8_t* blue) {
    ChannelOrderKernels().SplitBgr24Planes.Run(in, count, red, green, blue);
}

} // namespace plat

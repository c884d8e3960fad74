#pragma once
// The channel-order copies' kernels (ChannelOrder.h says what each does):
// the portable loops, and where the processor can shuffle bytes the SSSE3
// ones, which do the whole count too, handing the last few pixels to the
// portable loop.
#include "platform/core/KernelLevel.h"
#include "platform/core/ProcessorFeatures.h"

#include <cstdint>

namespace plat {

using TPixelCopy = void(const uint8_t* in, int32_t count, uint8_t* out);
using TPlaneSplit = void(const uint8_t* in, int32_t count, uint8_t* red, uint8_t* green,
                         uint8_t* blue);

struct TChannelOrderKernels {
    TKernel<TPixelCopy> SwapRedBlue24;
    TKernel<TPixelCopy> Bgrx32ToRgb24;
    TKernel<TPixelCopy> Bgrx32ToBgr24;
    TKernel<TPixelCopy> Rgb24ToBgrx32;
    TKernel<TPlaneSplit> SplitBgr24Planes;
};

// The table for the level in force (KernelLevel.h).
const TChannelOrderKernels& ChannelOrderKernels();

// A change of pixel layout: byte k of an output pixel is byte From[k] of the
// input pixel, or 255 where From[k] is negative.
template <int InBytes, int OutBytes> struct TReorder { int8_t From[OutBytes]; };

namespace kernels {
TPixelCopy SwapRedBlue24Portable, Bgrx32ToRgb24Portable, Bgrx32ToBgr24Portable,
    Rgb24ToBgrx32Portable;
TPlaneSplit SplitBgr24PlanesPortable;
#ifdef KV_PROCESSOR_X86
TPixelCopy SwapRedBlue24Ssse3, Bgrx32ToRgb24Ssse3, Bgrx32ToBgr24Ssse3, Rgb24ToBgrx32Ssse3;
TPlaneSplit SplitBgr24PlanesSsse3;
#endif
} // namespace kernels

} // namespace plat

#pragma once
// The row filters' kernel and its table, one entry per level
// (platform/core/KernelLevel.h decides which is used): every candidate row
// of TRowFilter::Choose and the filter type chosen, portable or on AVX2 (in
// a file of its own compiled for it). Both give the same rows and choice.
#include "platform/core/KernelLevel.h"
#include "platform/core/ProcessorFeatures.h"

#include <cstdint>
#include <cstdlib>

namespace kv {

// Writes the Sub, Up, Average and Paeth rows of the n bytes at in (prior row
// above, bpp bytes a pixel) to out, n bytes each, and returns the type of the
// lowest-scoring candidate, None included.
using TChooseFilter = uint8_t(const uint8_t* __restrict in, const uint8_t* __restrict above,
                              int32_t n, int32_t bpp, uint8_t* __restrict out);

struct TFilterKernels {
    plat::TKernel<TChooseFilter> Choose;
};

// The table for the level in force.
const TFilterKernels& FilterKernels();

namespace kernels {
TChooseFilter ChooseFilterPortable;
#ifdef KV_PROCESSOR_X86
TChooseFilter ChooseFilterAvx2;
#endif
} // namespace kernels

namespace {
// Written with 16-bit lanes and selects rather than branches, so that it runs
// on vectors; ties go to the left byte, then the byte above, as PNG defines.
static inline uint8_t PaethPredictor(int16_t a, int16_t b, int16_t c) {
    const int16_t pa = int16_t(std::abs(b - c));
    const int16_t pb = int16_t(std::abs(a - c));
    const int16_t pc = int16_t(std::abs(a + b - 2 * c));
    const int16_t bc = pb <= pc ? b : c;
    return uint8_t(pa <= pb && pa <= pc ? a : bc);
}

} // namespace

} // namespace kv

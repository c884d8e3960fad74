#pragma once
// The PCX run coder's kernel and its table, one entry per level
// (platform/core/KernelLevel.h decides which is used).
#include "platform/core/KernelLevel.h"
#include "platform/core/ProcessorFeatures.h"

#include <cstddef>
#include <cstdint>

namespace kv {

// Copies to out the bytes from src (which starts a run) that each stand for
// themselves, as the run coder would write them: below 0xC0 and different
// from the next; returns how many, which may stop short of the stretch.
using TPcxLiterals = size_t(const uint8_t* src, const uint8_t* end, uint8_t* out);

struct TPcxKernels {
    plat::TKernel<TPcxLiterals> Literals;
};

// The table for the level in force.
const TPcxKernels& PcxKernels();

namespace kernels {
#ifdef KV_PROCESSOR_X86
TPcxLiterals PcxLiteralsSse2;
#endif
} // namespace kernels

} // namespace kv

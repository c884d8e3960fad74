#pragma once
// The compressor's vector kernels and its table of them, one entry per level
// (platform/core/KernelLevel.h decides which is used): the search over a
// ring of 64 (portable, AVX2, AVX-512) and the Adler-32 sums over a run
// (portable, AVX2). Each vector kernel is in a file of its own compiled for
// its instructions; those files define nothing else with linkage, since a
// shared inline function compiled there could stand in for the portable one.
#include "deflate/MatchTable.h"

#include "platform/core/KernelLevel.h"
#include "platform/core/ProcessorFeatures.h"

#include <cstddef>
#include <cstdint>

namespace kv {

// Adds count bytes (at most one run, 5552) to the sums a and b, which then
// stay below 2^32 but are not reduced.
using TAdlerRun = void(uint32_t& a, uint32_t& b, const uint8_t* p, size_t count);

struct TDeflateKernels {
    plat::TKernel<TRingSearch> RingSearch;
    plat::TKernel<TAdlerRun> AdlerRun;
};

// The table for the level in force.
const TDeflateKernels& DeflateKernels();

namespace kernels {
TRingSearch RingSearchPortable;
TAdlerRun AdlerRunPortable;
#ifdef KV_PROCESSOR_X86
TRingSearch RingSearchAvx2, RingSearchAvx512;
TAdlerRun AdlerRunAvx2;
#endif
} // namespace kernels

} // namespace kv

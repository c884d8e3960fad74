/*
 * Builds the compressor's kernel table, one row per kernel level, and returns the row that
 * plat::ChosenKernels picks. On x86 builds the AVX2 and AVX-512 rows take vector kernels, and the
 * AVX-512 row pairs its own search with the AVX2 Adler kernel.
 */
#include "deflate/DeflateKernels.h"

namespace kv {
namespace {

using plat::TKernelLevel;

constexpr plat::TKernel<TRingSearch> kSearchPortable{TKernelLevel::Portable,
                                                     kernels::RingSearchPortable};
constexpr plat::TKernel<TAdlerRun> kAdlerPortable{TKernelLevel::Portable,
                                                  kernels::AdlerRunPortable};
#ifdef KV_PROCESSOR_X86
constexpr plat::TKernel<TRingSearch> kSearchAvx2{TKernelLevel::Avx2, kernels::RingSearchAvx2};
constexpr plat::TKernel<TRingSearch> kSearchAvx512{TKernelLevel::Avx512, kernels::RingSearchAvx512};
constexpr plat::TKernel<TAdlerRun> kAdlerAvx2{TKernelLevel::Avx2, kernels::AdlerRunAvx2};
// Portable, SSE2, SSSE3, AVX2, AVX-512.
constexpr TDeflateKernels kTables[plat::kKernelLevels] = {
    {kSearchPortable, kAdlerPortable}, {kSearchPortable, kAdlerPortable},
    {kSearchPortable, kAdlerPortable}, {kSearchAvx2, kAdlerAvx2},
    {kSearchAvx512, kAdlerAvx2},
};
#else
// Without x86 kernels every level gets the portable pair, so each row still exists.
constexpr TDeflateKernels kTables[plat::kKernelLevels] = {
    {kSearchPortable, kAdlerPortable}, {kSearchPortable, kAdlerPortable},
    {kSearchPortable, kAdlerPortable}, {kSearchPortable, kAdlerPortable},
    {kSearchPortable, kAdlerPortable},
};
#endif

} // namespace

const TDeflateKernels& DeflateKernels() {
    return plat::ChosenKernels(kTables);
}

} // namespace kv

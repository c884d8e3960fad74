#pragma once
// Which vector instructions the processor and the system let this process
// use; KernelLevel.h turns the answers into the one choice of vector kernels,
// and nothing else should ask. The C library's loader asked the processor at start-up; reading its
// answer costs nothing, whereas asking again (cpuid, a dozen times for the
// compiler's own feature table, filled before main in every run) traps to
// the hypervisor on a virtual machine: 8 us an instruction on ours.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KV_PROCESSOR_X86 1

// (The C library's header declares its functions with C's _Bool, which
// only GCC's C++ accepts.)
#if !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define KV_PROCESSOR_HAS(glibcName, compilerName) CPU_FEATURE_ACTIVE(glibcName)
#else
#define KV_PROCESSOR_HAS(glibcName, compilerName) __builtin_cpu_supports(compilerName)
#endif

namespace plat {

// Each answer is kept: the C library's is a call.
inline bool ProcessorHasSsse3() {
    static const bool has = KV_PROCESSOR_HAS(SSSE3, "ssse3");
    return has;
}
inline bool ProcessorHasAvx2() {
    static const bool has = KV_PROCESSOR_HAS(AVX2, "avx2");
    return has;
}
// AVX-512 Foundation and Conflict Detection (for its leading-zero count).
inline bool ProcessorHasAvx512() {
    static const bool has =
        KV_PROCESSOR_HAS(AVX512F, "avx512f") && KV_PROCESSOR_HAS(AVX512CD, "avx512cd");
    return has;
}

} // namespace plat
#endif

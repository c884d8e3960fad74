#pragma once
// What the processor offers the compressor's vector paths, asked once.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KV_PROCESSOR_X86 1

namespace kv {

inline bool ProcessorHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

} // namespace kv
#endif

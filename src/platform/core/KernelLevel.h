#pragma once
// Which vector kernels run: the one place that decides.
//
// A loop that pays off on vectors (the channel-order copies here, the PCX run
// coder, the compressor's match search and Adler-32 sum, PNG's row filters)
// has one kernel per level of vector instructions that it gains from, each
// in a file of its own compiled for that level, and the rest of the program
// stays portable. Each room keeps a table of its kernels, one entry per
// level, holding for every level the widest kernel at or below it; every
// kernel names its own level, so a caller (a test) can see which one runs.
// Which entry is used is decided here alone: KernelLevel(), the widest level
// that the processor and the system offer (ProcessorFeatures.h), chosen once.
// A TKernelLevelGuard puts a narrower level in force for its lifetime, so
// that tests run every path the processor has; nothing else changes it.
#include <cstddef>
#include <cstdint>

namespace plat {

// Lowest first; each level includes the ones below it.
enum class TKernelLevel : uint8_t { Portable, Sse2, Ssse3, Avx2, Avx512 };
constexpr size_t kKernelLevels = 5;

// "portable", "sse2", "ssse3", "avx2", "avx512".
const char* KernelLevelName(TKernelLevel level);

// The widest level that this processor and system let the process use.
TKernelLevel ProcessorKernelLevel();

// The level in force: ProcessorKernelLevel(), or what a guard installed.
TKernelLevel KernelLevel();

// Puts level in force while it lives and then the level before it again, in
// the order guards end. A level the processor does not offer is refused
// (std::invalid_argument), never quietly replaced by a narrower one. Streams
// and tables made while a guard lives keep the kernels they took.
class TKernelLevelGuard {
public:
    explicit TKernelLevelGuard(TKernelLevel level);
    ~TKernelLevelGuard();
    TKernelLevelGuard(const TKernelLevelGuard&) = delete;
    TKernelLevelGuard& operator=(const TKernelLevelGuard&) = delete;

private:
    TKernelLevel previous_;
};

// One kernel of a room's table and the level it was written for.
template <class Function> struct TKernel {
    TKernelLevel Level;
    Function* Run;
};

// The entry of a room's table (one per level, lowest first) for the level in
// force.
template <class Table> const Table& ChosenKernels(const Table (&tables)[kKernelLevels]) {
    return tables[size_t(KernelLevel())];
}

} // namespace plat

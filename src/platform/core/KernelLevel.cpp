#include "platform/core/KernelLevel.h"

#include "platform/core/ProcessorFeatures.h"

#include <atomic>
#include <stdexcept>
#include <string>

namespace plat {
namespace {

TKernelLevel Detect() {
#ifdef KV_PROCESSOR_X86
    // Every x86-64 processor has SSE2; each wider level needs the narrower
    // ones too, which real processors always have.
    if (!ProcessorHasSsse3()) return TKernelLevel::Sse2;
    if (!ProcessorHasAvx2()) return TKernelLevel::Ssse3;
    if (!ProcessorHasAvx512()) return TKernelLevel::Avx2;
    return TKernelLevel::Avx512;
#else
    return TKernelLevel::Portable;
#endif
}

// Relaxed: a guard's level is installed before the streams that should use
// it are made, and threads they start see it through their own start.
std::atomic<TKernelLevel>& InForce() {
    static std::atomic<TKernelLevel> level{ProcessorKernelLevel()};
    return level;
}

} // namespace

const char* KernelLevelName(TKernelLevel level) {
    switch (level) {
    case TKernelLevel::Portable:
        return "portable";
    case TKernelLevel::Sse2:
        return "sse2";
    case TKernelLevel::Ssse3:
        return "ssse3";
    case TKernelLevel::Avx2:
        return "avx2";
    case TKernelLevel::Avx512:
        return "avx512";
    }
    return "unknown";
}

TKernelLevel ProcessorKernelLevel() {
    static const TKernelLevel level = Detect();
    return level;
}

TKernelLevel KernelLevel() {
    return InForce().load(std::memory_order_relaxed);
}

TKernelLevelGuard::TKernelLevelGuard(TKernelLevel level) : previous_(KernelLevel()) {
    if (size_t(level) >= kKernelLevels || level > ProcessorKernelLevel())
        throw std::invalid_argument(std::string("This processor has no ") + KernelLevelName(level) +
                                    " instructions");
    InForce().store(level, std::memory_order_relaxed);
}

TKernelLevelGuard::~TKernelLevelGuard() {
    InForce().store(previous_, std::memory_order_relaxed);
}

} // namespace plat

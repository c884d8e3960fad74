#pragma once
// Tests that run a vector kernel at every level: the levels, their case
// names, and the check that skips (visibly) a level the processor has not,
// rather than let a narrower kernel run in its place.
//     INSTANTIATE_TEST_SUITE_P(Levels, Suite, testing::ValuesIn(kvtest::kKernelLevels),
//                              kvtest::KernelLevelName());
//     TEST_P(Suite, ...) {
//         KV_SKIP_WITHOUT_LEVEL(GetParam());
//         const plat::TKernelLevelGuard guard(GetParam());
#include "platform/core/KernelLevel.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kvtest {

inline constexpr plat::TKernelLevel kKernelLevels[] = {
    plat::TKernelLevel::Portable, plat::TKernelLevel::Sse2, plat::TKernelLevel::Ssse3,
    plat::TKernelLevel::Avx2, plat::TKernelLevel::Avx512};

struct KernelLevelName {
    std::string operator()(const ::testing::TestParamInfo<plat::TKernelLevel>& info) const {
        return plat::KernelLevelName(info.param);
    }
};

} // namespace kvtest

namespace plat {
inline void PrintTo(TKernelLevel level, std::ostream* out) {
    *out << KernelLevelName(level);
}
} // namespace plat

// Ends the test as skipped, with the reason, where the processor lacks level.
#define KV_SKIP_WITHOUT_LEVEL(level)                                                               \
    if (plat::ProcessorKernelLevel() < (level))                                                    \
    GTEST_SKIP() << "this processor has no " << plat::KernelLevelName(level)                       \
                 << " instructions (it has "                                                       \
                 << plat::KernelLevelName(plat::ProcessorKernelLevel()) << ")"

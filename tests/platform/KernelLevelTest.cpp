// The one choice of vector kernels: the processor's level is in force unless
// a guard installs another, which it refuses where the processor lacks it,
// and the level before comes back when the guard ends, however it ends.
#include "support/KernelLevels.h"

#include "platform/core/KernelLevel.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using plat::TKernelLevel;

TEST(KernelLevel, TheProcessorsLevelIsInForceWithoutAGuard) {
    EXPECT_EQ(plat::KernelLevel(), plat::ProcessorKernelLevel());
#if defined(__x86_64__)
    // Every x86-64 processor has SSE2.
    EXPECT_GE(plat::ProcessorKernelLevel(), TKernelLevel::Sse2);
#endif
}

class KernelLevelGuard : public testing::TestWithParam<TKernelLevel> {};

// Each level: installed and then undone where the processor has it, refused
// (and nothing changed) where it has not.
TEST_P(KernelLevelGuard, InstallsWhatTheProcessorHasAndRefusesTheRest) {
    const TKernelLevel level = GetParam();
    const TKernelLevel before = plat::KernelLevel();
    if (level <= plat::ProcessorKernelLevel()) {
        {
            const plat::TKernelLevelGuard guard(level);
            EXPECT_EQ(plat::KernelLevel(), level);
        }
        EXPECT_EQ(plat::KernelLevel(), before);
    } else {
        try {
            const plat::TKernelLevelGuard guard(level);
            ADD_FAILURE() << "a level the processor lacks was installed";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string("This processor has no ") +
                                                 plat::KernelLevelName(level) + " instructions");
        }
        EXPECT_EQ(plat::KernelLevel(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, KernelLevelGuard, testing::ValuesIn(kvtest::kKernelLevels),
                         kvtest::KernelLevelName());

TEST(KernelLevelGuard, NestedGuardsRestoreInTurn) {
    const TKernelLevel top = plat::ProcessorKernelLevel();
    {
        const plat::TKernelLevelGuard outer(top);
        {
            const plat::TKernelLevelGuard inner(TKernelLevel::Portable);
            EXPECT_EQ(plat::KernelLevel(), TKernelLevel::Portable);
        }
        EXPECT_EQ(plat::KernelLevel(), top);
    }
    EXPECT_EQ(plat::KernelLevel(), top);
}

// A failed assertion ends the test's scope early; the guard still restores.
TEST(KernelLevelGuard, RestoresWhenAnAssertionFailsInItsScope) {
    EXPECT_FATAL_FAILURE(
        {
            const plat::TKernelLevelGuard guard(plat::TKernelLevel::Portable);
            ASSERT_NE(plat::KernelLevel(), plat::TKernelLevel::Portable) << "meant to fail";
        },
        "meant to fail");
    EXPECT_EQ(plat::KernelLevel(), plat::ProcessorKernelLevel());
}

TEST(KernelLevelGuard, RefusesAValueThatIsNoLevel) {
    EXPECT_THROW(plat::TKernelLevelGuard(TKernelLevel(plat::kKernelLevels)), std::invalid_argument);
    EXPECT_EQ(plat::KernelLevel(), plat::ProcessorKernelLevel());
}

} // namespace

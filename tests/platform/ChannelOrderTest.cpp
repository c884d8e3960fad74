// The 16-bytes-a-step copies must give exactly what the byte-by-byte rule
// gives, for every count around their step sizes and at odd addresses, and
// so must the portable loops.
#include "support/KernelLevels.h"

#include "platform/core/ChannelOrder.h"
#include "platform/core/ChannelOrderKernels.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// Each instance runs the whole test with the kernel table forced to one level, so the portable
// loops and the SSSE3 copies are checked against the same byte-by-byte expectations.
class ChannelOrder : public testing::TestWithParam<plat::TKernelLevel> {};

TEST_P(ChannelOrder, CopiesAreThoseOfThePlainRuleForEveryShortCount) {
    KV_SKIP_WITHOUT_LEVEL(GetParam());
    const plat::TKernelLevelGuard guard(GetParam());
    const plat::TChannelOrderKernels& kernels = plat::ChannelOrderKernels();
    // The table records the level each kernel was picked for; checking every one against the
    // parameter proves the guard took effect and that no kernel fell back to another level.
    for (const plat::TKernelLevel ran :
         {kernels.SwapRedBlue24.Level, kernels.Bgrx32ToRgb24.Level, kernels.Bgrx32ToBgr24.Level,
          kernels.Rgb24ToBgrx32.Level, kernels.SplitBgr24Planes.Level})
        ASSERT_EQ(ran, GetParam());
    std::mt19937 rng(3);
    // 4 * 64 + 1 bytes: the widest reads take four bytes a pixel for up to 64 pixels, and they
    // start one byte in.
    std::vector<uint8_t> in(4 * 64 + 1);
    for (auto& b : in)
        b = uint8_t(rng());
    // Counts 0 to 64 cover every tail length left over by a 16-byte step, including no tail and
    // counts too short for a single step.
    for (int32_t count = 0; count <= 64; ++count) {
        SCOPED_TRACE("count " + std::to_string(count));
        const uint8_t* src = in.data() + 1; // not aligned
        // One guard byte after the pixels: nothing may be written past them.
        std::vector<uint8_t> swapped(3 * size_t(count) + 1, 0xA5);
        std::vector<uint8_t> packed(3 * size_t(count) + 1, 0xA5);
        std::vector<uint8_t> widened(4 * size_t(count) + 1, 0xA5);
        std::vector<uint8_t> planes(3 * size_t(count) + 1, 0xA5);
        std::vector<uint8_t> narrowed(3 * size_t(count) + 1, 0xA5);
        plat::Bgrx32ToBgr24(src, count, narrowed.data());
        // The three planes lie end to end, each count bytes long, so plane c begins at c * count
        // and the guard byte follows the third plane.
        plat::SplitBgr24Planes(src, count, planes.data(), planes.data() + count,
                               planes.data() + 2 * count);
        plat::SwapRedBlue24(src, count, swapped.data());
        plat::Bgrx32ToRgb24(src, count, packed.data());
        plat::Rgb24ToBgrx32(src, count, widened.data());
        for (int32_t x = 0; x < count; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Output byte c of a pixel is source byte 2 - c: swapped, packed, widened and
                // planes reverse the three channels. Narrowed keeps their order and drops the
                // fourth byte, so for c = 0 it takes source byte 0.
                ASSERT_EQ(swapped[3 * x + c], src[3 * x + 2 - c]) << "pixel " << x;
                ASSERT_EQ(packed[3 * x + c], src[4 * x + 2 - c]) << "pixel " << x;
                ASSERT_EQ(widened[4 * x + c], src[3 * x + 2 - c]) << "pixel " << x;
                ASSERT_EQ(planes[size_t(c * count + x)], src[3 * x + 2 - c]) << "pixel " << x;
                ASSERT_EQ(narrowed[3 * x + c], src[4 * x + c]) << "pixel " << x;
            }
            // The fourth byte of each widened pixel is always set to 0xFF.
            ASSERT_EQ(widened[4 * x + 3], 0xFF) << "pixel " << x;
        }
        EXPECT_EQ(swapped.back(), 0xA5);
        EXPECT_EQ(packed.back(), 0xA5);
        EXPECT_EQ(widened.back(), 0xA5);
        EXPECT_EQ(planes.back(), 0xA5);
        EXPECT_EQ(narrowed.back(), 0xA5);
    }
}

// The levels that have kernels of their own.
INSTANTIATE_TEST_SUITE_P(Levels, ChannelOrder,
                         testing::Values(plat::TKernelLevel::Portable, plat::TKernelLevel::Ssse3),
                         kvtest::KernelLevelName());

} // namespace

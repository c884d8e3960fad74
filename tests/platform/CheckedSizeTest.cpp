// Sizes of allocations: every product and sum either fits in int32 or is
// refused, whatever the arguments, without overflowing on the way (the
// sanitizer build reports any signed overflow inside the helpers).
#include "platform/core/CheckedSize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

constexpr int64_t kMax32 = INT32_MAX;
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

struct TSizeCase {
    const char* name;
    int64_t a, b;
    std::optional<int32_t> product, sum;
};

class CheckedSize : public ::testing::TestWithParam<TSizeCase> {};

TEST_P(CheckedSize, RefusesWhatLeavesInt32) {
    const TSizeCase& c = GetParam();
    EXPECT_EQ(plat::CheckedMul(c.a, c.b), c.product);
    EXPECT_EQ(plat::CheckedMul(c.b, c.a), c.product);
    EXPECT_EQ(plat::CheckedAdd(c.a, c.b), c.sum);
    EXPECT_EQ(plat::CheckedAdd(c.b, c.a), c.sum);
}

const TSizeCase kSizeCases[] = {
    {"Zeros", 0, 0, 0, 0},
    {"Small", 1920, 1080, 2073600, 3000},
    {"ZeroTimesLargest32", 0, kMax32, 0, int32_t(kMax32)},
    {"LargestProduct", 46341, 46340, 2147441940, 92681},
    {"JustOverProduct", 46341, 46341, std::nullopt, 92682},
    {"OneTimesLargest32", 1, kMax32, int32_t(kMax32), std::nullopt},
    {"TwoTimesHalf", 2, int64_t(1) << 30, std::nullopt, (int32_t(1) << 30) + 2},
    {"Negative", -1, 5, std::nullopt, std::nullopt},
    {"BothNegative", -3, -7, std::nullopt, std::nullopt},
    // A factor beyond int32 is refused even where the product is zero.
    {"ZeroTimesBeyond32", 0, kMax32 + 1, std::nullopt, std::nullopt},
    // These products and sums overflow int64 if formed before the check.
    {"TwoPow32Squared", int64_t(1) << 32, int64_t(1) << 32, std::nullopt, std::nullopt},
    {"Largest64TimesTwo", kMax64, 2, std::nullopt, std::nullopt},
    {"Largest64Twice", kMax64, kMax64, std::nullopt, std::nullopt},
    {"Smallest64TimesMinusOne", kMin64, -1, std::nullopt, std::nullopt},
    {"Smallest64Twice", kMin64, kMin64, std::nullopt, std::nullopt},
    {"Largest64AndSmallest64", kMax64, kMin64, std::nullopt, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Factors, CheckedSize, ::testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

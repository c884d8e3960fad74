#pragma once
// One helper for every product of sizes that sizes an allocation: 32-bit signed
// sizes are the rule throughout, so a product that leaves that range is refused
// before anything is allocated rather than wrapping into a short buffer.
#include <cstdint>
#include <optional>

namespace plat {

// a × b, or nothing when either factor lies outside 0 to INT32_MAX or the
// product exceeds INT32_MAX. The factors are checked before multiplying, so
// any 64-bit arguments are safe: the product of two in-range factors fits in
// 64 bits.
inline std::optional<int32_t> CheckedMul(int64_t a, int64_t b) {
    if (a < 0 || b < 0 || a > INT32_MAX || b > INT32_MAX) return std::nullopt;
    const int64_t p = a * b;
    if (p > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(p);
}

// a + b, or nothing under the same rules as CheckedMul.
inline std::optional<int32_t> CheckedAdd(int64_t a, int64_t b) {
    if (a < 0 || b < 0 || a > INT32_MAX || b > INT32_MAX) return std::nullopt;
    const int64_t s = a + b;
    if (s > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(s);
}

} // namespace plat

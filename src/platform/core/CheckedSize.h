#pragma once
// One helper for every product of sizes that sizes an allocation: 32-bit signed
// sizes are the rule throughout, so a product that leaves that range is refused
// before anything is allocated rather than wrapping into a short buffer.
#include <cstdint>
#include <optional>

namespace plat {

// a × b, or nothing when either is negative or the product exceeds INT32_MAX.
inline std::optional<int32_t> CheckedMul(int64_t a, int64_t b) {
    if (a < 0 || b < 0) return std::nullopt;
    const int64_t p = a * b; // both below 2^32 in every caller, so no 64-bit overflow
    if (a > INT32_MAX || b > INT32_MAX || p > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(p);
}

inline std::optional<int32_t> CheckedAdd(int64_t a, int64_t b) {
    const int64_t s = a + b;
    if (a < 0 || b < 0 || s > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(s);
}

} // namespace plat

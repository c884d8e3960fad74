#pragma once
// Names of parameterised cases, so that the CTest list reads like the cases:
//     INSTANTIATE_TEST_SUITE_P(Sizes, Suite, values, kvtest::PrintedName());
// names each case after its value as GoogleTest prints it, so a case type
// needs a PrintTo (or operator<<), which its failure messages use as well.
// Pixel formats print by name.
#include "platform/core/PixelFormat.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>

namespace kvtest {

// The letters and digits of text; every other run of characters becomes one
// '_' (a '-' before a digit becomes "minus"), none at either end.
std::string NameOf(const std::string& text);

struct PrintedName {
    template <class T> std::string operator()(const ::testing::TestParamInfo<T>& info) const {
        // Named directly: whether GoogleTest's printer finds the PrintTo below
        // for an enum differs between compilers.
        if constexpr (std::is_same_v<T, plat::TPixelFormat>)
            return NameOf(plat::PixelFormatName(info.param));
        else
            return NameOf(::testing::PrintToString(info.param));
    }
};

} // namespace kvtest

namespace plat {
inline void PrintTo(TPixelFormat format, std::ostream* out) {
    *out << PixelFormatName(format);
}
} // namespace plat

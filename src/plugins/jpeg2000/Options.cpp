/*
 * Splits the text into items at spaces, tabs, commas and semicolons, and acts only on items whose
 * key is exactly "rate". A later rate item overrides an earlier one, and one unusable rate value
 * fails the whole parse.
 */
#include "jpeg2000/Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace jp2 {

std::optional<EncodeOptions> ParseOptions(const char* text) {
    EncodeOptions options;
    // A null text gives default options, which means lossless.
    if (!text) return options;
    std::string_view rest(text);
    constexpr std::string_view separators = " \t,;";
    while (!rest.empty()) {
        const size_t start = rest.find_first_not_of(separators);
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        // For the last item find_first_of gives npos, and min turns that into the item's full
        // length.
        const size_t end = std::min(rest.find_first_of(separators), rest.size());
        const std::string_view item = rest.substr(0, end);
        rest.remove_prefix(end);

        const size_t equals = item.find('=');
        if (equals == std::string_view::npos || item.substr(0, equals) != "rate") continue;
        const std::string_view value = item.substr(equals + 1);
        double rate = 0;
        const auto [last, error] = std::from_chars(value.data(), value.data() + value.size(), rate);
        // The number must use up the whole value, so "rate=0.5x" and an empty "rate=" both fail.
        if (error != std::errc() || last != value.data() + value.size() || !std::isfinite(rate) ||
            rate <= 0)
            return std::nullopt;
        // For example, rate=0.05 is kept, while rate=2 resets to lossless.
        if (rate < 1)
            options.rate = rate;
        else
            options.rate.reset();
    }
    return options;
}

} // namespace jp2

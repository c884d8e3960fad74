/*
 * Turns printed parameter text into a test-name fragment. For example, "-3 x 4" becomes
 * "minus3_x_4".
 */
#include "support/ParamName.h"

#include <cctype>

namespace kvtest {

std::string NameOf(const std::string& text) {
    std::string name;
    bool gap = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isalnum(c)) {
            if (gap && !name.empty()) name += '_';
            gap = false;
            name += char(c);
        } else if (c == '-' && i + 1 < text.size() &&
                   std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            // A minus before a digit always gets a separator when something precedes it, so "a-1"
            // gives "a_minus1".
            if (!name.empty()) name += '_';
            gap = false;
            name += "minus";
        } else {
            gap = true;
        }
    }
    // Trailing separators never appear, because a '_' is added only before the next kept
    // character.
    return name.empty() ? "empty" : name;
}

} // namespace kvtest

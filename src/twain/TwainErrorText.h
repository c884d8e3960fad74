#pragma once
// The message of a TWAIN error as the user sees it: the reported numbers, as
// "Error from state: S. Error type: E", and a second line that says in words
// what happened (a paper jam, an open cover, an empty feeder...), so that the
// numbers need no table to be understood.
#include <cstdint>
#include <string>

namespace twain {

// The condition that an error value (a TWAIN return code, or 32768 + a
// condition code) stands for, as one sentence; never empty.
std::string TwainConditionText(int32_t state, int32_t error);

// "Error from state: S. Error type: E", a line feed, and the condition.
std::string TwainErrorMessage(int32_t state, int32_t error);

} // namespace twain

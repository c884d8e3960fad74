#pragma once
// Random cases say their seed, so that a failure can be repeated.
#include <cstdint>

namespace kvtest {

// KV_TEST_SEED from the environment if set, else fallback; printed either way.
uint32_t TestSeed(uint32_t fallback);

} // namespace kvtest

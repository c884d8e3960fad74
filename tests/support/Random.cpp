/*
 * Chooses the seed of a random test: KV_TEST_SEED as a decimal number if set, else the caller's
 * fallback, printed either way.
 */
#include "support/Random.h"

#include <cstdio>
#include <cstdlib>

namespace kvtest {

uint32_t TestSeed(uint32_t fallback) {
    const char* env = std::getenv("KV_TEST_SEED");
    const uint32_t seed = env ? uint32_t(std::strtoul(env, nullptr, 10)) : fallback;
    std::printf("random seed %u (set KV_TEST_SEED to repeat another)\n", seed);
    return seed;
}

} // namespace kvtest

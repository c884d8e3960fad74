// libFuzzer: any input must deflate into a stream zlib inflates back exactly.
#include "FuzzCases.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0; // larger inputs only slow the search down
    const std::string problem = kvfuzz::DeflateRoundTrip(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "deflate round trip: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

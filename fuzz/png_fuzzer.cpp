// libFuzzer: any picture made from the input must save as a PNG or MNG that
// libpng decodes to exactly its pixels.
#include "FuzzCases.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string problem = kvfuzz::PngRoundTrip(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "png round trip: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

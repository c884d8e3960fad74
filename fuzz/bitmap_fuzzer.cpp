// libFuzzer: any input read as a Windows bitmap file is refused cleanly or
// reads as a bitmap that saves and reads back unchanged.
#include "FuzzCases.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string problem = kvfuzz::BitmapFileRoundTrip(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "bitmap file: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

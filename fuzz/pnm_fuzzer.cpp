// libFuzzer: any input read as a binary PGM/PPM file is refused with the
// reader's text or read as the reference reading gives it. A picture is
// allocated only for pixels the input holds, so a run with a small
// -malloc_limit_mb (64 for 64 KB inputs) finds any header that costs more.
#include "PnmFuzzCase.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string problem = kvfuzz::PnmRead(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "pnm file: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

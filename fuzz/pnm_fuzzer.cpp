// libFuzzer: any input read as a binary PGM/PPM file is refused with the
// reader's text or read as the reference reading gives it; memory stays
// bounded by the input's size (libFuzzer's -malloc_limit_mb guards it).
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

// Runs a fuzz harness over saved inputs without libFuzzer:
//   <harness>_replay FILE...
#include "support/TempDir.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

// The harness linked into this program; each saved input is handed to it once, whole, with no
// mutation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        // Only a regular file is read: a missing path, a directory or a failing status query stops
        // the run with status 2, and later files are not tried.
        if (!std::filesystem::is_regular_file(argv[i], error)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        const std::vector<uint8_t> data = kvtest::ReadFileBytes(argv[i]);
        // The harness's return value is ignored; reaching the next line is what marks this input
        // as passed.
        LLVMFuzzerTestOneInput(data.data(), data.size());
        std::printf("ok %s\n", argv[i]);
    }
    return 0;
}

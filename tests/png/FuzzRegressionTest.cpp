// Every input kept under fuzz/corpus is replayed through its harness's check.
#include "FuzzCases.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Check = std::string (*)(const uint8_t*, size_t);

// Pairs a corpus folder under KV_FUZZ_CORPUS with the check that each file in it must pass.
struct Harness {
    const char* folder;
    Check check;
};

class SavedFuzzInputs : public testing::TestWithParam<Harness> {};

TEST_P(SavedFuzzInputs, StillHold) {
    const std::filesystem::path dir = std::filesystem::path(KV_FUZZ_CORPUS) / GetParam().folder;
    // A missing folder stops the case before any replay, so a wrong path cannot pass by finding
    // nothing.
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const auto data = kvtest::ReadFileBytes(entry.path().string());
        // Each file's check must return empty text; any other text fails the case and is printed
        // with that file's path.
        EXPECT_EQ(GetParam().check(data.data(), data.size()), "") << entry.path();
        ++replayed;
    }
    // An empty folder fails too: zero replays would otherwise pass.
    EXPECT_GT(replayed, 0);
}

// Each instance is named after its folder, e.g. the "png" harness runs as StillHold/png.
INSTANTIATE_TEST_SUITE_P(Harnesses, SavedFuzzInputs,
                         testing::Values(Harness{"deflate", kvfuzz::DeflateRoundTrip},
                                         Harness{"png", kvfuzz::PngRoundTrip},
                                         Harness{"bitmap", kvfuzz::BitmapFileRoundTrip}),
                         [](const auto& info) { return std::string(info.param.folder); });

} // namespace

// Saving a full-HD capture as BMP beside the floor: a plain write of a buffer
// of the file's size to a file in the same folder.
#include "formats/ImageLibrary.h"
#include "imagelib/LinearBitmap.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace {

constexpr int32_t W = 1920, H = 1080;

std::string TempName(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// Every one of the bitmap's Size bytes gets a random value from a fixed seed, so all runs save the
// same content.
kv::TLinearBitmap& Capture() {
    static kv::TLinearBitmap bitmap = [] {
        kv::TLinearBitmap b;
        b.Allocate(W, H, plat::pf24bit);
        std::mt19937 rng(5);
        for (int32_t i = 0; i < b.Size; ++i)
            b.Data[i] = uint8_t(rng());
        return b;
    }();
    return bitmap;
}

// Bytes processed assumes a 54-byte header plus unpadded rows. 1920 × 3 = 5760 is a multiple of 4,
// so no padding is needed: 54 + 6,220,800 = 6,220,854 bytes. The file is removed after the run.
void SaveBmp(benchmark::State& state) {
    kv::InitializeImageLibrary();
    auto& bitmap = Capture();
    const std::string name = TempName("kv-bench.bmp");
    for (auto _ : state)
        bitmap.SaveToFile(name);
    state.SetBytesProcessed(int64_t(state.iterations()) * (54 + int64_t(W) * 3 * H));
    std::filesystem::remove(name);
}

void PlainWrite(benchmark::State& state) {
    // The buffer is the same 54 + W × 3 × H bytes as the BMP file, so both benchmarks write equal
    // amounts.
    const std::vector<char> buffer(54 + size_t(W) * 3 * H, 1);
    const std::string name = TempName("kv-bench-floor.bin");
    for (auto _ : state) {
        FILE* f = std::fopen(name.c_str(), "wb");
        std::fwrite(buffer.data(), 1, buffer.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
    std::filesystem::remove(name);
}

} // namespace

BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveBmp)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// The command line's road from a full-HD binary PPM to the library's picture,
// in process: the file's rows straight into the library's picture against the
// general road (a device-dependent bitmap, then the library's copy of it),
// beside the floor of reading the file's bytes alone.
#include "imagelib/LinearBitmapRows.h"
#include "readers/ImageImport.h"
#include "readers/PnmRowSource.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

constexpr int32_t W = 1920, H = 1080;

const std::string& PpmFile() {
    static const std::string name = [] {
        const std::string path =
            (std::filesystem::temp_directory_path() / "kv-bench-road.ppm").string();
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << W << " " << H << "\n255\n";
        std::mt19937 rng(3);
        std::vector<char> pixels(size_t(W) * H * 3);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = char((i / 3 % W) ^ (rng() & 7)); // gradients with noise
        out.write(pixels.data(), std::streamsize(pixels.size()));
        return path;
    }();
    return name;
}

void BM_ReadFileBytes(benchmark::State& state) {
    std::vector<char> buffer(256 << 10);
    for (auto _ : state) {
        FILE* f = std::fopen(PpmFile().c_str(), "rb");
        while (std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size()) {
        }
        std::fclose(f);
        benchmark::DoNotOptimize(buffer.data());
    }
}

void BM_StraightIntoLibraryPicture(benchmark::State& state) {
    for (auto _ : state) {
        const auto rows = kv::TPnmRowSource::Open(PpmFile());
        kv::TLinearBitmap picture;
        kv::AssignRows(picture, *rows);
        benchmark::DoNotOptimize(picture.Data);
    }
}

void BM_DeviceBitmapThenLibraryCopy(benchmark::State& state) {
    for (auto _ : state) {
        auto bitmap = kv::ReadImageFile(PpmFile(), nullptr);
        kv::TLinearBitmap picture;
        picture.Assign(*bitmap);
        benchmark::DoNotOptimize(picture.Data);
    }
}

} // namespace

BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StraightIntoLibraryPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceBitmapThenLibraryCopy)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

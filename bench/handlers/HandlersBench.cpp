// Saving a 1920 × 1080 capture as PCX beside the floor (a plain write of a
// buffer of the picture's size into the same folder), and as JPEG beside
// libjpeg-turbo's own cjpeg -quality 90 run as a process on the same pixels
// (PPM input, which cjpeg reads fastest). Everything is written into a
// temporary folder of the benchmark's own.
#include "imagelib/JPEGLoader.h"
#include "imagelib/PCXLoader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// environ is passed to posix_spawnp so that cjpeg runs with this process's environment.
extern char** environ;

namespace {

constexpr int32_t W = 1920, H = 1080;

// The folder is created once with mkdtemp; the program aborts on failure. main calls this before
// any benchmark runs.
const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// File names are fixed, so each benchmark overwrites its own file on every iteration.
std::string File(const char* name) {
    return (Folder() / name).string();
}

// A desktop-like picture: a background gradient, flat windows with title
// bars, lines of "text" (short runs of two colours) and one photo-like region
// with noise. Fixed seed, so every run measures the same pixels.
kv::TLinearBitmap& Capture() {
    // In the background gradient, blue runs from 120 to 239 (at y = 1079: 120 + 119) and green
    // from 60 to 149 (1079 / 12 = 89). Red is fixed at 40.
    static kv::TLinearBitmap bitmap = [] {
        kv::TLinearBitmap b;
        b.Allocate(W, H, plat::pf24bit);
        std::mt19937 rng(20240611);
        auto put = [&](int32_t x, int32_t y, uint8_t bl, uint8_t g, uint8_t r) {
            uint8_t* p = b.RowPointer(y) + 3 * x;
            p[0] = bl, p[1] = g, p[2] = r;
        };
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                put(x, y, uint8_t(120 + y / 9), uint8_t(60 + y / 12), 40);
        // Six windows are drawn, each with x0 in 0..1399, y0 in 0..699, width 300..799 and height
        // 200..549, clipped to the picture. Text pixels fall on rows where (y - y0) % 18 is 2..10,
        // at least 8 pixels in from each side, one pixel in three.
        for (int w = 0; w < 6; ++w) {
            const int32_t x0 = int32_t(rng() % 1400), y0 = int32_t(rng() % 700);
            const int32_t ww = 300 + int32_t(rng() % 500), wh = 200 + int32_t(rng() % 350);
            for (int32_t y = y0; y < std::min(H, y0 + wh); ++y) {
                const bool title = y < y0 + 24;
                const bool textLine = !title && (y - y0) % 18 < 11 && (y - y0) % 18 > 1;
                for (int32_t x = x0; x < std::min(W, x0 + ww); ++x) {
                    if (title)
                        put(x, y, 160, 90, 30);
                    else if (textLine && x > x0 + 8 && x < x0 + ww - 8 && rng() % 3 == 0)
                        put(x, y, 20, 20, 20);
                    else
                        put(x, y, 250, 250, 250);
                }
            }
        }
        // The 600 × 400 noisy region stays in range without wrapping: noise is 0..15, so the
        // largest values are 224 + 15, 199 + 15 and 233 + 15.
        for (int32_t y = 600; y < 1000; ++y)
            for (int32_t x = 1200; x < 1800; ++x) {
                const int n = int(rng() % 16);
                put(x, y, uint8_t(x / 8 + n), uint8_t(y / 5 + n), uint8_t((x + y) / 12 + n));
            }
        return b;
    }();
    return bitmap;
}

// The buffer is the same size as the picture's pixel bytes, which makes this the floor that the
// save rates are compared against.
void PlainWrite(benchmark::State& state) {
    const std::vector<char> buffer(size_t(W) * 3 * H, 1);
    const std::string name = File("floor.bin");
    for (auto _ : state) {
        FILE* f = std::fopen(name.c_str(), "wb");
        std::fwrite(buffer.data(), 1, buffer.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

// Bytes processed counts bitmap.Size (the picture's bytes), not the file's size. That keeps the
// rate comparable with PlainWrite. file_bytes reports the size of the output file.
void SavePcx(benchmark::State& state) {
    kv::TPCXLoader pcx;
    auto& bitmap = Capture();
    const std::string name = File("capture.pcx");
    for (auto _ : state)
        pcx.SaveToFile(name, "PCX", bitmap);
    state.SetBytesProcessed(int64_t(state.iterations()) * bitmap.Size);
    state.counters["file_bytes"] = double(std::filesystem::file_size(name));
}

void SaveJpeg(benchmark::State& state) {
    kv::TJPEGLoader jpeg;
    auto& bitmap = Capture();
    const std::string name = File("capture.jpg");
    for (auto _ : state)
        jpeg.SaveToFile(name, "JPG", bitmap);
    state.SetBytesProcessed(int64_t(state.iterations()) * bitmap.Size);
    state.counters["file_bytes"] = double(std::filesystem::file_size(name));
}

// cjpeg as the user would run it: a whole process reading the same pixels.
void Cjpeg(benchmark::State& state) {
    auto& bitmap = Capture();
    const std::string ppm = File("capture.ppm"), out = File("cjpeg.jpg");
    {
        FILE* f = std::fopen(ppm.c_str(), "wb");
        std::fprintf(f, "P6\n%d %d\n255\n", W, H);
        std::vector<uint8_t> row(size_t(W) * 3);
        for (int32_t y = 0; y < H; ++y) {
            const uint8_t* p = bitmap.RowPointer(y);
            for (int32_t x = 0; x < W; ++x)
                row[3 * x] = p[3 * x + 2], row[3 * x + 1] = p[3 * x + 1], row[3 * x + 2] = p[3 * x];
            std::fwrite(row.data(), 1, row.size(), f);
        }
        std::fclose(f);
    }
    // argv points into these strings, so args must outlive every spawn.
    std::vector<std::string> args{"cjpeg", "-quality", "90", "-outfile", out, ppm};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawnp(&pid, "cjpeg", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cjpeg cannot be started (libjpeg-turbo-progs)");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("cjpeg failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bitmap.Size);
    if (std::filesystem::exists(out))
        state.counters["file_bytes"] = double(std::filesystem::file_size(out));
}

// The error_code overload of remove_all is used, so cleanup cannot throw from the destructor.
struct RemoveFolder {
    ~RemoveFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }
};

} // namespace

BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SavePcx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Cjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // cleanup is declared first, so the folder is removed on every return, including the early
    // return 1 for unrecognised arguments.
    RemoveFolder cleanup;
    Folder();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

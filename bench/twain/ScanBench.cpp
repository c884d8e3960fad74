// A 600 dpi colour page from SANE's test backend (its whole 200 x 200 mm
// area: 4724 x 4724 pixels, 64 MB at 24 bits) acquired through the manager
// library and the component into a bitmap, beside scanimage writing the same
// page to /dev/null. The acquisition also reports how far the process's peak
// memory rose above what it held before, in pages: the manager reads into the
// transfer block and the hand-over copies once, so it stays under 3.
#include "platform/core/Backends.h"
#include "platform/core/Bitmap.h"
#include "platform/headless/HeadlessMessageLoop.h"
#include "platform/headless/MemoryClipboard.h"
#include "twain/AcquireImage.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

constexpr double kPageBytes = 4724.0 * 4724.0 * 3.0;

// One SANE configuration for the whole process (SANE keeps the folder it read
// first): the test backend, colour, 600 dpi, the whole area.
const std::string& ConfigDir() {
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kv-bench-sane-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::ofstream(pattern + "/dll.conf") << "test\n";
        std::ofstream(pattern + "/test.conf")
            << "number_of_devices 1\nmode Color\ndepth 8\nresolution 600\n"
               "test-picture \"Color pattern\"\ntl_x 0.0\ntl_y 0.0\nbr_x 200.0\nbr_y 200.0\n";
        setenv("SANE_CONFIG_DIR", pattern.c_str(), 1);
        return pattern;
    }();
    return dir;
}

double ResidentBytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

double PeakBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0;
}

void AcquirePage600Dpi(benchmark::State& state) {
    ConfigDir();
    plat::headless::THeadlessMessageLoop loop;
    loop.SetWaitLimit(std::chrono::minutes(5));
    plat::headless::TMemoryClipboard clipboard;
    plat::TBackends set = plat::Backends();
    set.MessageLoop = &loop;
    set.Clipboard = &clipboard;
    const plat::TBackends previous = plat::InstallBackends(set);
    const double before = ResidentBytes();
    for (auto _ : state) {
        twain::TAcquireImage acquire;
        acquire.SHOWhideUI = false;
        std::unique_ptr<plat::TBitmap> bitmap;
        if (!acquire.LoadManager() || acquire.OpenManager() != 0 ||
            acquire.SelectSource(true).empty() || acquire.OpenSource() != 0 ||
            acquire.AcquireBitmap(bitmap) != 0 || bitmap->Width() != 4724) {
            state.SkipWithError("the acquisition failed");
            break;
        }
        acquire.CloseManager();
        acquire.UnloadManager();
        benchmark::DoNotOptimize(bitmap.get());
    }
    state.counters["peak_pages"] = (PeakBytes() - before) / kPageBytes;
    state.SetBytesProcessed(int64_t(state.iterations() * kPageBytes));
    plat::InstallBackends(previous);
}
// First, so that the peak it reports is its own.
BENCHMARK(AcquirePage600Dpi)->Unit(benchmark::kMillisecond)->Iterations(3);

void ScanimagePage600Dpi(benchmark::State& state) {
    const std::string command =
        "SANE_CONFIG_DIR='" + ConfigDir() + "' scanimage -d test:0 --format=pnm >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("scanimage failed");
            break;
        }
    state.SetBytesProcessed(int64_t(state.iterations() * kPageBytes));
}
BENCHMARK(ScanimagePage600Dpi)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();

// The capture road without a display: grabbing a full-HD virtual screen into
// a device bitmap beside its floor (one copy of the same bytes), and the
// whole full-screen capture saved as PNG.
#include "formats/ImageLibrary.h"
#include "platform/headless/HeadlessPlatform.h"
#include "shell/SaveDispatch.h"
#include "shell/ScreenGrabber.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// A desktop-like picture: flat panels, gradients and some fine detail, which
// is what a screenshot holds (random noise would measure the worst case).
bool PaintDesktop(plat::headless::TVirtualScreen& screen) {
    plat::TBitmap picture;
    picture.SetSize(1920, 1080);
    std::vector<uint8_t> row(1920 * 4);
    for (int32_t y = 0; y < 1080; ++y) {
        for (int32_t x = 0; x < 1920; ++x) {
            uint8_t* p = &row[size_t(x) * 4];
            const bool panel = x > 200 && x < 1500 && y > 100 && y < 900;
            const bool text = panel && (y / 12) % 2 == 0 && ((x * 7 + y * 3) % 11) < 3;
            p[0] = text ? 20 : panel ? 240 : uint8_t(x / 8);
            p[1] = text ? 20 : panel ? 240 : uint8_t(y / 5);
            p[2] = text ? 20 : panel ? 236 : 90;
            p[3] = 0;
        }
        picture.WriteBGRX(0, y, 1920, 1, row.data());
    }
    screen.Show(picture);
    return true;
}

// A full-HD virtual screen installed for the whole run.
void Desktop() {
    static plat::headless::THeadlessPlatform platform;
    static const bool painted = PaintDesktop(platform.Screen);
    (void)painted;
}

void GrabFullScreen(benchmark::State& state) {
    Desktop();
    for (auto _ : state) {
        auto bitmap = kv::CaptureFullScreen();
        benchmark::DoNotOptimize(bitmap->ScanLine(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK(GrabFullScreen)->Unit(benchmark::kMillisecond);

// The floor: one copy of the screen's bytes into a new buffer.
void CopyFloor(benchmark::State& state) {
    const std::vector<uint8_t> screen(size_t(1920) * 1080 * 4, 7);
    for (auto _ : state) {
        std::vector<uint8_t> copy(screen.size());
        std::memcpy(copy.data(), screen.data(), screen.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK(CopyFloor)->Unit(benchmark::kMillisecond);

void FullScreenToPng(benchmark::State& state) {
    kv::InitializeImageLibrary();
    Desktop();
    const std::string name =
        (std::filesystem::temp_directory_path() / "kv-bench-shot.png").string();
    for (auto _ : state) {
        auto bitmap = kv::CaptureFullScreen();
        kv::SaveResultImage(*bitmap, name, 3);
    }
    std::filesystem::remove(name);
}
BENCHMARK(FullScreenToPng)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

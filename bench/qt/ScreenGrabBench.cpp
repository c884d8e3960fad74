// A 1920 × 1080 × 24 Xvfb screen of our own, read three ways in one run: our
// grab into a device-dependent bitmap (XShm, then rows into the bitmap), a
// bare XShmGetImage into a prepared segment (the floor), and our grab over
// XGetImage (what a server without shared memory costs).
#include "XvfbServer.h"

#include "platform/core/Backends.h"
#include "platform/core/Bitmap.h"
#include "platform/x11/X11Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <memory>

namespace {

kvtest::TXvfbServer& Server() {
    static kvtest::TXvfbServer server(1920, 1080, 24);
    return server;
}

void OurGrab(benchmark::State& state, bool sharedMemory) {
    Server();
    auto screen = plat::TX11Screen::Open(nullptr, sharedMemory);
    const plat::TBackends previous = plat::InstallBackends(plat::TBackends{screen.get()});
    plat::TBitmap bitmap;
    for (auto _ : state) {
        screen->Grab(plat::Rect(0, 0, 1920, 1080), bitmap);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 4);
    plat::InstallBackends(previous);
}

void BM_OurGrabShm(benchmark::State& state) {
    OurGrab(state, true);
}
void BM_OurGrabGetImage(benchmark::State& state) {
    OurGrab(state, false);
}

void BM_BareXShmGetImage(benchmark::State& state) {
    Server();
    Display* d = XOpenDisplay(nullptr);
    const int s = DefaultScreen(d);
    XShmSegmentInfo info{};
    XImage* image = XShmCreateImage(d, DefaultVisual(d, s), unsigned(DefaultDepth(d, s)), ZPixmap,
                                    nullptr, &info, 1920, 1080);
    info.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * 1080, IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    shmctl(info.shmid, IPC_RMID, nullptr);
    XShmAttach(d, &info);
    for (auto _ : state) {
        XShmGetImage(d, RootWindow(d, s), image, 0, 0, AllPlanes);
        benchmark::DoNotOptimize(image->data[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 4);
    XShmDetach(d, &info);
    XDestroyImage(image);
    shmdt(info.shmaddr);
    XCloseDisplay(d);
}

BENCHMARK(BM_BareXShmGetImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurGrabShm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurGrabGetImage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

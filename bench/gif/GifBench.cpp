// Whole GIF save the way the save command does it (halftone reduction,
// Floyd-Steinberg, LZW, file) against ImageMagick's
// `convert IN -dither FloydSteinberg -colors 256 OUT.gif` run as a process on
// the same picture, and our LZW stage against giflib's EGifPutLine encoder on
// the same indices. Pictures are generated deterministically: a 1920 × 1080
// screenshot (flat areas, window frames, text, a few photos) and a photo.
//
// Run: build-gif/bench/gif/bench_gif   (configure with -DKV_BENCH=ON)
#include "gif/GIFImage.h"
#include "gif/LZWEncoder.h"
#include "gif/SaveGifFile.h"
#include "platform/core/Bitmap.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Both generated pictures use this size. Capture, PpmFile and both LZW benchmarks take every row
// to be Width pixels long and every picture to have Height rows.
constexpr int32_t Width = 1920, Height = 1080;

// Pixels are stored blue, green, red, 3 bytes each, with no row padding, so the buffer is Width *
// Height * 3 bytes. PpmFile reverses each triple to get P6's red-green-blue order.
struct Picture {
    std::vector<uint8_t> bgr; // top row first
};

// The rectangle is clamped to the picture, so a window frame drawn one pixel outside the window
// (x0 - 1) never writes outside the buffer. For example, a window at x = 80 gets its frame
// starting at 79.
void Fill(Picture& p, int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = std::max(0, y0); y < std::min(Height, y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(Width, x0 + w); ++x) {
            uint8_t* px = &p.bgr[(size_t(y) * Width + size_t(x)) * 3];
            px[0] = b;
            px[1] = g;
            px[2] = r;
        }
}

// Only the right and bottom edges are clipped, so callers must pass a non-negative x0 and y0. Each
// channel is a smooth function of u and v (the position within the region, from 0 up to 1), plus
// shared noise n, clamped to 0..255.
void Photo(Picture& p, int x0, int y0, int w, int h, uint32_t seed) {
    std::mt19937 random(seed);
    for (int y = y0; y < y0 + h && y < Height; ++y)
        for (int x = x0; x < x0 + w && x < Width; ++x) {
            const double u = double(x - x0) / w, v = double(y - y0) / h;
            // random() % 13 gives 0..12, so n ranges from -6 to 6. The same n is added to all
            // three channels of a pixel.
            const int n = int(random() % 13) - 6;
            uint8_t* px = &p.bgr[(size_t(y) * Width + size_t(x)) * 3];
            px[2] =
                uint8_t(std::clamp(int(200 * u * (1 - v) + 40 * std::sin(9 * v)) + 30 + n, 0, 255));
            px[1] = uint8_t(std::clamp(int(120 + 100 * std::sin(5 * u + 4 * v)) + n, 0, 255));
            px[0] = uint8_t(std::clamp(int(230 * v * (0.4 + 0.6 * u)) + n, 0, 255));
        }
}

// Later fills overwrite earlier ones: first the desktop, then the task bar, then the windows in
// list order (each overlapping the ones before), and the photos last. The fixed seed makes the
// text pattern identical on every run.
Picture Screenshot() {
    Picture p;
    p.bgr.resize(size_t(Width) * Height * 3);
    std::mt19937 random(1920);
    Fill(p, 0, 0, Width, Height, 58, 110, 165);     // desktop
    Fill(p, 0, Height - 40, Width, 40, 32, 32, 36); // task bar
    const int windows[][4] = {{80, 60, 1100, 760}, {700, 240, 1100, 700}, {1300, 90, 560, 420}};
    for (const auto& w : windows) {
        // The frame is one pixel larger on every side. The title bar and client area then cover
        // its inside, which leaves a one-pixel grey border.
        Fill(p, w[0] - 1, w[1] - 1, w[2] + 2, w[3] + 2, 90, 90, 90); // frame
        Fill(p, w[0], w[1], w[2], 30, 235, 235, 240);                // title bar
        Fill(p, w[0], w[1] + 30, w[2], w[3] - 30, 255, 255, 255);    // client area
        // Lines of text: glyph-sized clusters of dark strokes with anti-aliased greys.
        for (int line = w[1] + 50; line + 14 < w[1] + w[3]; line += 20)
            for (int x = w[0] + 12; x + 8 < w[0] + w[2] - 12; x += 8) {
                // An 8-pixel cell is skipped one time in nine. In the other cells, each of the 12
                // × 6 glyph pixels is drawn one time in four: a third of those are grey
                // (120..219), the rest are 20. Blue gets 10 more than the grey value, capped at
                // 255.
                if (random() % 9 == 0) continue; // word gap
                for (int gy = 0; gy < 12; ++gy)
                    for (int gx = 0; gx < 6; ++gx)
                        if (random() % 4 == 0) {
                            const uint8_t v =
                                random() % 3 == 0 ? uint8_t(120 + random() % 100) : 20;
                            Fill(p, x + gx, line + gy, 1, 1, v, v,
                                 uint8_t(v + 10 > 255 ? 255 : v + 10));
                        }
            }
    }
    Photo(p, 760, 320, 480, 320, 7);   // a picture in a viewer
    Photo(p, 1340, 160, 480, 300, 11); // a web page image
    Photo(p, 120, 560, 300, 200, 13);
    return p;
}

Picture PhotoPicture() {
    Picture p;
    p.bgr.resize(size_t(Width) * Height * 3);
    Photo(p, 0, 0, Width, Height, 42);
    return p;
}

// The folder is created once with mkdtemp on the first call; the program aborts if that fails.
// main removes it after all benchmarks have run.
std::filesystem::path Folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kv-gif-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// 0 selects the screenshot and any other value the photo. Both pictures are generated together on
// the first call, so that call pays the generation cost.
const Picture& Get(int which) {
    static const Picture screenshot = Screenshot(), photo = PhotoPicture();
    return which == 0 ? screenshot : photo;
}

// The picture as a 32-bit device-like bitmap, as a screen capture arrives.
std::unique_ptr<plat::TBitmap> Capture(const Picture& p) {
    auto bitmap = std::make_unique<plat::TBitmap>();
    bitmap->SetPixelFormat(plat::pf24bit);
    bitmap->SetSize(Width, Height);
    for (int32_t y = 0; y < Height; ++y)
        std::copy_n(&p.bgr[size_t(y) * Width * 3], size_t(Width) * 3, bitmap->ScanLine(y));
    bitmap->SetPixelFormat(plat::pf32bit);
    return bitmap;
}

// The file is written only if it is missing, so repeated convert runs read the same file.
std::string PpmFile(int which) {
    const std::string name = (Folder() / (which == 0 ? "screenshot.ppm" : "photo.ppm")).string();
    if (!std::filesystem::exists(name)) {
        const Picture& p = Get(which);
        std::ofstream out(name, std::ios::binary);
        out << "P6\n" << Width << " " << Height << "\n255\n";
        for (size_t i = 0; i < p.bgr.size(); i += 3)
            out.put(char(p.bgr[i + 2])).put(char(p.bgr[i + 1])).put(char(p.bgr[i]));
    }
    return name;
}

// Building the bitmap happens inside PauseTiming, so only the save itself is timed. Every
// iteration overwrites ours.gif, and the bytes counter reports the size of the last file written.
void BM_KorvaletGifSave(benchmark::State& state) {
    const int which = int(state.range(0));
    const std::string out = (Folder() / "ours.gif").string();
    for (auto _ : state) {
        state.PauseTiming();
        auto bitmap = Capture(Get(which));
        state.ResumeTiming();
        kv::SaveGifFile(*bitmap, out);
    }
    state.counters["bytes"] = double(std::filesystem::file_size(out));
}
// ArgName labels the argument, so "photo:0" is the screenshot and "photo:1" is the photo.
BENCHMARK(BM_KorvaletGifSave)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("photo")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The time includes process start-up, because each iteration runs convert through the shell. Both
// paths are wrapped in single quotes. The bytes counter is set only if an output file exists.
void BM_ImageMagickConvert(benchmark::State& state) {
    const int which = int(state.range(0));
    const std::string in = PpmFile(which);
    const std::string out = (Folder() / "magick.gif").string();
    const std::string command =
        "convert '" + in + "' -dither FloydSteinberg -colors 256 '" + out + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
    if (std::filesystem::exists(out))
        state.counters["bytes"] = double(std::filesystem::file_size(out));
}
// The run is limited to exactly three iterations.
BENCHMARK(BM_ImageMagickConvert)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("photo")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The indices the save road produces for a picture.
const std::vector<uint8_t>& Indices(int which) {
    static std::vector<uint8_t> cache[2];
    if (cache[which].empty()) {
        auto bitmap = Capture(Get(which));
        kv::TGIFImage gif;
        gif.Reduction = kv::rdHalftone256;
        gif.Dithering = kv::dtFloydSteinberg;
        gif.Assign(*bitmap);
        cache[which] = gif.Images()[0]->Pixels();
    }
    return cache[which];
}

// The stream is cleared at the start of each iteration, so the bytes counter reports a single
// encoding.
void BM_KorvaletLZW(benchmark::State& state) {
    const std::vector<uint8_t>& pixels = Indices(int(state.range(0)));
    plat::TMemoryStream out;
    for (auto _ : state) {
        out.Clear();
        kv::TLZWEncoder().Encode(out, 8, Width, Height, pixels.data(), 256);
    }
    state.counters["bytes"] = double(out.Bytes().size());
}
BENCHMARK(BM_KorvaletLZW)->Arg(0)->Arg(1)->ArgName("photo")->Unit(benchmark::kMillisecond);

// This is giflib's output callback. UserData is the vector that was handed to EGifOpen. Returning
// length reports that every byte was taken.
int ToVector(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Each iteration opens the encoder, writes the screen and image descriptors, and frees the colour
// map, so giflib's setup is timed along with its LZW work. The 256 map entries are
// value-initialised. Rows are passed one at a time.
void BM_GiflibLZW(benchmark::State& state) {
    const std::vector<uint8_t>& pixels = Indices(int(state.range(0)));
    std::vector<uint8_t> out;
    std::vector<GifColorType> colors(256);
    for (auto _ : state) {
        out.clear();
        int error = 0;
        GifFileType* gif = EGifOpen(&out, ToVector, &error);
        ColorMapObject* map = GifMakeMapObject(256, colors.data());
        EGifPutScreenDesc(gif, Width, Height, 8, 0, nullptr);
        EGifPutImageDesc(gif, 0, 0, Width, Height, false, map);
        for (int32_t y = 0; y < Height; ++y)
            EGifPutLine(gif, const_cast<GifPixelType*>(&pixels[size_t(y) * Width]), Width);
        EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_GiflibLZW)->Arg(0)->Arg(1)->ArgName("photo")->Unit(benchmark::kMillisecond);

} // namespace

// The folder is removed only after Shutdown. Folder() creates it here if no benchmark has done so
// yet.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder());
    return 0;
}

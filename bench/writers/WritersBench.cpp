// Saving a 1920 × 1080 capture as PDF, TIFF and progressive JPEG, each beside
// its peer: for the uncompressed PDF and TIFF a plain write of a buffer the
// size of the file (the floor), for the JPEG libjpeg itself at the same
// settings, in process and as the cjpeg program.
#include "platform/core/Bitmap.h"
#include "platform/core/Stream.h"
#include "writers/Bmp2Pdf.h"
#include "writers/Bmp2Tiff.h"
#include "writers/ProgressiveJpeg.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <jpeglib.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t Width = 1920;
constexpr int32_t Height = 1080;

std::string& Folder() {
    static std::string folder;
    return folder;
}
std::string Path(const std::string& name) {
    return Folder() + "/" + name;
}

// A screen-like picture as a device bitmap of the default 32-bit screen:
// flat panels, gradients and a band of fine detail, fixed seed.
const plat::TBitmap& Capture() {
    static const std::unique_ptr<plat::TBitmap> capture = [] {
        auto bitmap = std::make_unique<plat::TBitmap>();
        bitmap->SetSize(Width, Height);
        std::mt19937 random(1);
        for (int32_t y = 0; y < Height; ++y) {
            uint8_t* px = bitmap->ScanLine(y);
            for (int32_t x = 0; x < Width; ++x, px += 4) {
                const bool detail = y > 300 && y < 420;
                const uint8_t noise = detail ? uint8_t(random() & 0xFF) : 0;
                px[0] = uint8_t(x * 255 / Width) ^ noise;
                px[1] = x < 300 ? 0xE0 : uint8_t(y * 255 / Height);
                px[2] = (x / 64 + y / 64) % 2 ? 0xF0 : 0x30;
                px[3] = 0;
            }
        }
        return bitmap;
    }();
    return *capture;
}

// The capture's pixels as red, green, blue rows, top first.
const std::vector<uint8_t>& CaptureRgb() {
    static const std::vector<uint8_t> rgb = [] {
        std::vector<uint8_t> out;
        out.reserve(size_t(Width) * Height * 3);
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* px = Capture().ScanLine(y);
            for (int32_t x = 0; x < Width; ++x, px += 4)
                out.insert(out.end(), {px[2], px[1], px[0]});
        }
        return out;
    }();
    return rgb;
}

void WriteFloor(benchmark::State& state, const std::string& sizeOf) {
    const std::vector<uint8_t> buffer(std::filesystem::file_size(sizeOf), 0x5A);
    for (auto _ : state) {
        plat::TFileStream file(Path("floor.bin"), plat::fmCreate);
        file.WriteBuffer(buffer.data(), int32_t(buffer.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

void BM_SavePdf(benchmark::State& state) {
    for (auto _ : state)
        kv::SavePdfFile(&Capture(), Path("capture.pdf"));
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(Path("capture.pdf"))));
}
void BM_PdfFloor(benchmark::State& state) {
    kv::SavePdfFile(&Capture(), Path("size.pdf"));
    WriteFloor(state, Path("size.pdf"));
}

void BM_SaveTiff(benchmark::State& state) {
    for (auto _ : state)
        kv::SaveTiffFile(Path("capture.tif"), &Capture());
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(Path("capture.tif"))));
}
void BM_TiffFloor(benchmark::State& state) {
    kv::SaveTiffFile(Path("size.tif"), &Capture());
    WriteFloor(state, Path("size.tif"));
}

void BM_SaveProgressiveJpeg(benchmark::State& state) {
    for (auto _ : state)
        kv::SaveProgressiveJpeg(Capture(), Path("capture.jpg"));
}

// libjpeg at the same settings from ready RGB rows into a file: the peer
// without a process start or a PPM parse.
void BM_LibjpegSameSettings(benchmark::State& state) {
    const std::vector<uint8_t>& rgb = CaptureRgb();
    for (auto _ : state) {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr error;
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_compress(&cinfo);
        FILE* out = std::fopen(Path("peer.jpg").c_str(), "wb");
        jpeg_stdio_dest(&cinfo, out);
        cinfo.image_width = Width;
        cinfo.image_height = Height;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        cinfo.dct_method = JDCT_FLOAT;
        jpeg_set_quality(&cinfo, 47, TRUE);
        jpeg_simple_progression(&cinfo);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row =
                const_cast<uint8_t*>(rgb.data()) + size_t(cinfo.next_scanline) * Width * 3;
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(out);
    }
}

// The cjpeg program on the same pixels, whole process.
void BM_CjpegProcess(benchmark::State& state) {
    {
        std::ofstream ppm(Path("capture.ppm"), std::ios::binary);
        ppm << "P6\n" << Width << " " << Height << "\n255\n";
        ppm.write(reinterpret_cast<const char*>(CaptureRgb().data()),
                  std::streamsize(CaptureRgb().size()));
    }
    const std::string command = "cjpeg -quality 47 -progressive -dct float -outfile '" +
                                Path("cjpeg.jpg") + "' '" + Path("capture.ppm") + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("cjpeg failed");
}

BENCHMARK(BM_SavePdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveProgressiveJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegSameSettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CjpegProcess)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kv-bench-writers-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    Folder() = pattern;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder());
    return 0;
}

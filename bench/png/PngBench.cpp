// Saves a 1920x1080 screenshot-like and a photo-like picture as PNG with our
// writer and with libpng at zlib levels 6 and 9 (libpng's adaptive choice among
// all five filters), then prints time and size ratios of ours against each.
// The stage benchmarks split our time: the row filters alone, the
// compressor alone on the filtered rows (match search plus Huffman coding),
// the joining thread's share of it (CPU time), and the Huffman coding of the
// compressor's blocks alone.
//
//   bench_png [--benchmark_repetitions=5 ...]
#include "png/SyntheticImages.h"

#include "deflate/BlockWriter.h"
#include "deflate/Deflate.h"
#include "deflate/ParallelParse.h"
#include "deflate/SymbolBuffer.h"
#include "imagelib/MemStream.h"
#include "png/PNGFilter.h"
#include "png/PNGLoader.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <png.h>
#include <vector>

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

const kv::TLinearBitmap& Picture(int which) {
    static kv::TLinearBitmap pictures[2];
    kv::TLinearBitmap& p = pictures[which];
    if (!p.Present) {
        p.Allocate(kWidth, kHeight, plat::pf24bit);
        if (which == 0)
            kvtest::FillScreenshot(p, 2024);
        else
            kvtest::FillPhoto(p, 2024);
    }
    return p;
}
const char* kNames[2] = {"screenshot", "photo"};

// A sink that only counts, so that no stream's copying is measured.
class TCountingStream : public kv::TSeekableStream {
public:
    TCountingStream() { CanWrite = true; }
    int32_t Write(const void*, int32_t count) override {
        position_ += count;
        size_ = std::max(size_, position_);
        return count;
    }
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t GetPosition() override { return position_; }
    int32_t GetSize() override { return size_; }
    void Seek(int32_t p) override { position_ = p; }
    void Truncate() override { size_ = position_; }

private:
    int32_t position_ = 0, size_ = 0;
};

std::map<std::string, std::pair<double, double>> results; // name -> (seconds, bytes)

void Record(benchmark::State& state, const std::string& name, double bytes) {
    state.counters["bytes"] = bytes;
    state.SetLabel(name);
}

void BM_Ours(benchmark::State& state) {
    auto& bmp = const_cast<kv::TLinearBitmap&>(Picture(int(state.range(0))));
    kv::TPNGLoader loader;
    double bytes = 0;
    for (auto _ : state) {
        TCountingStream out;
        loader.SaveToStream(out, "PNG", bmp);
        bytes = out.GetSize();
    }
    Record(state, std::string("ours/") + kNames[state.range(0)], bytes);
}

void WriteToVector(png_structp png, png_bytep data, png_size_t n) {
    auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    v->insert(v->end(), data, data + n);
}

void BM_Libpng(benchmark::State& state) {
    const kv::TLinearBitmap& bmp = Picture(int(state.range(0)));
    const int level = int(state.range(1));
    std::vector<png_bytep> rows(kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        rows[y] = bmp.RowPointer(y);
    double bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        out.reserve(8 << 20);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, WriteToVector, nullptr);
        png_set_compression_level(png, level);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info(png, info);
        png_set_bgr(png);
        png_write_image(png, rows.data());
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        bytes = double(out.size());
    }
    Record(state, "libpng" + std::to_string(level) + "/" + kNames[state.range(0)], bytes);
}

// The filtered rows as our writer feeds them to the compressor.
std::vector<uint8_t> FilteredRows(const kv::TLinearBitmap& bmp) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> raw(3 * kWidth), prior(3 * kWidth, 0);
    kv::TRowFilter filter(3 * kWidth, 3);
    for (int32_t y = 0; y < kHeight; ++y) {
        const uint8_t* src = bmp.RowPointer(y);
        for (int32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                raw[3 * x + c] = src[3 * x + 2 - c];
        const auto choice = filter.Choose(raw.data(), prior.data());
        out.push_back(choice.Type);
        out.insert(out.end(), choice.Bytes, choice.Bytes + 3 * kWidth);
        raw.swap(prior);
    }
    return out;
}

void BM_FilterOnly(benchmark::State& state) {
    const kv::TLinearBitmap& bmp = Picture(int(state.range(0)));
    std::vector<uint8_t> prior(3 * kWidth, 0);
    kv::TRowFilter filter(3 * kWidth, 3);
    for (auto _ : state) {
        unsigned types = 0;
        for (int32_t y = 0; y < kHeight; ++y) // the rows as stored: reordering is not filtering
            types +=
                filter.Choose(bmp.RowPointer(y), y ? bmp.RowPointer(y - 1) : prior.data()).Type;
        benchmark::DoNotOptimize(types);
    }
    state.SetLabel(std::string("filter/") + kNames[state.range(0)]);
}

// Compresses the picture's filtered rows once an iteration.
void DeflateRows(benchmark::State& state, const kv::TParseShape& shape = {}) {
    const std::vector<uint8_t> data = FilteredRows(Picture(int(state.range(0))));
    for (auto _ : state) {
        TCountingStream out;
        kv::TDeflateStream deflate(&out, 1, shape);
        deflate.Write(data.data(), int32_t(data.size()));
        deflate.Close();
        benchmark::DoNotOptimize(out.GetSize());
    }
}

void BM_DeflateOnly(benchmark::State& state) {
    DeflateRows(state);
    state.SetLabel(std::string("deflate/") + kNames[state.range(0)]);
}

// The joining thread's own work when a worker parses every chunk: handing
// the steps on in order and coding the blocks (its CPU time; wall time
// follows the worker).
void BM_JoinOnly(benchmark::State& state) {
    DeflateRows(state, {.Workers = 1, .JoinHelps = false});
    state.SetLabel(std::string("join/") + kNames[state.range(0)]);
}

// The blocks that the compressor codes for the picture: its parse collected
// as the writer collects it, a full symbol buffer a block.
class TBlockCollector : public kv::TStepSink {
public:
    TBlockCollector() { Blocks.push_back(std::make_unique<kv::TSymbolBuffer>()); }
    void Step(uint32_t, kv::TStep step, uint8_t byte, bool) override {
        kv::TSymbolBuffer& symbols = *Blocks.back();
        if (kv::StepLength(step) == 1)
            symbols.AppendSymbol(byte);
        else
            symbols.AppendMatch(kv::StepLength(step), kv::StepDistance(step));
        if (symbols.Full()) Blocks.push_back(std::make_unique<kv::TSymbolBuffer>());
    }
    std::vector<std::unique_ptr<kv::TSymbolBuffer>> Blocks;
};

// Huffman coding alone: building each block's codes and writing its bits.
void BM_BlockCodingOnly(benchmark::State& state) {
    const std::vector<uint8_t> data = FilteredRows(Picture(int(state.range(0))));
    TBlockCollector blocks;
    kv::TParallelParse parse;
    parse.Take(data.data(), data.size(), blocks);
    parse.Finish(blocks);
    kv::THuffmanTable literals, distances;
    for (auto _ : state) {
        TCountingStream out;
        kv::THuffmanBitStream bits(&out);
        for (const auto& block : blocks.Blocks) {
            const int32_t count = block->Count;
            kv::WriteDynamicBlock(bits, *block, false, literals, distances);
            // The writer adds the end of the block to the buffer; take it back.
            block->Count = count;
            --block->LiteralFrequencies[kv::kEndOfBlock];
        }
        bits.Flush();
        benchmark::DoNotOptimize(out.GetSize());
    }
    state.SetLabel(std::string("blocks/") + kNames[state.range(0)] + " (" +
                   std::to_string(blocks.Blocks.size()) + ")");
}

BENCHMARK(BM_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Libpng)
    ->Args({0, 6})
    ->Args({1, 6})
    ->Args({0, 9})
    ->Args({1, 9})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_FilterOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JoinOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BlockCodingOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Collects each run's time and size, for the ratio table at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            const auto bytes = r.counters.find("bytes");
            results[r.report_label] = {r.GetAdjustedCPUTime(),
                                       bytes == r.counters.end() ? 0.0 : double(bytes->second)};
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nours against libpng (time ratio, size ratio; below 1 is better for ours)\n");
    for (const char* pic : kNames) {
        const auto ours = results.find(std::string("ours/") + pic);
        if (ours == results.end()) continue;
        for (int level : {6, 9}) {
            const auto peer = results.find("libpng" + std::to_string(level) + "/" + pic);
            if (peer == results.end()) continue;
            std::printf("%-11s vs level %d: time %.2f  size %.3f  (ours %.0f ms, %.0f bytes; "
                        "libpng %.0f ms, %.0f bytes)\n",
                        pic, level, ours->second.first / peer->second.first,
                        ours->second.second / peer->second.second, ours->second.first,
                        ours->second.second, peer->second.first, peer->second.second);
        }
    }
    benchmark::Shutdown();
    return 0;
}

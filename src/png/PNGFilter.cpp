// Every filter of every row is computed and scored. Each candidate is one loop
// over the row that reads only the raw and prior rows, so the compiler can run
// it on vectors; the left neighbours of the first pixel are zero, which the
// short loops before the main ones handle.
#include "png/PNGFilter.h"

#include "png/FilterKernels.h"

#include <cstdlib>

namespace kv {
namespace {

// 64 bits: a row of 2^31 bytes of magnitude 128 does not fit 32.
inline uint64_t Score(const uint8_t* p, int32_t n) {
    uint64_t sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += uint64_t(std::abs(int(int8_t(p[i]))));
    return sum;
}

} // namespace

// Every candidate row and its score, one loop each (the portable path).
uint8_t kernels::ChooseFilterPortable(const uint8_t* __restrict in, const uint8_t* __restrict above,
                                      int32_t n, int32_t bpp, uint8_t* __restrict sub) {
    const int32_t lead = bpp < n ? bpp : n;
    uint8_t* __restrict up = sub + n;
    uint8_t* __restrict avg = up + n;
    uint8_t* __restrict paeth = avg + n;

    for (int32_t i = 0; i < lead; ++i) {
        sub[i] = in[i];
        avg[i] = uint8_t(in[i] - (above[i] >> 1));
        paeth[i] = uint8_t(in[i] - above[i]); // with a = c = 0 Paeth predicts b
    }
    for (int32_t i = lead; i < n; ++i)
        sub[i] = uint8_t(in[i] - in[i - bpp]);
    for (int32_t i = 0; i < n; ++i)
        up[i] = uint8_t(in[i] - above[i]);
    for (int32_t i = lead; i < n; ++i)
        avg[i] = uint8_t(in[i] - ((in[i - bpp] + above[i]) >> 1));
    for (int32_t i = lead; i < n; ++i)
        paeth[i] = uint8_t(in[i] - PaethPredictor(in[i - bpp], above[i], above[i - bpp]));

    const uint8_t* rows[5] = {in, sub, up, avg, paeth};
    uint8_t best = 0;
    uint64_t bestScore = Score(in, n);
    for (uint8_t type = 1; type < 5; ++type) {
        const uint64_t s = Score(rows[type], n);
        if (s < bestScore) {
            bestScore = s;
            best = type;
        }
    }
    return best;
}

namespace {

using plat::TKernelLevel;

constexpr TFilterKernels kPortable{{TKernelLevel::Portable, kernels::ChooseFilterPortable}};
#ifdef KV_PROCESSOR_X86
constexpr TFilterKernels kAvx2{{TKernelLevel::Avx2, kernels::ChooseFilterAvx2}};
// Portable, SSE2, SSSE3, AVX2, AVX-512.
constexpr TFilterKernels kTables[plat::kKernelLevels] = {kPortable, kPortable, kPortable, kAvx2,
                                                         kAvx2};
#else
constexpr TFilterKernels kTables[plat::kKernelLevels] = {kPortable, kPortable, kPortable, kPortable,
                                                         kPortable};
#endif

} // namespace

const TFilterKernels& FilterKernels() {
    return plat::ChosenKernels(kTables);
}

TRowFilter::TRowFilter(int32_t rowBytes, int bytesPerPixel)
    : rowBytes_(rowBytes), bpp_(bytesPerPixel), choose_(FilterKernels().Choose),
      candidates_(new uint8_t[size_t(rowBytes) * 4]) {}

TRowFilter::TChoice TRowFilter::Choose(const uint8_t* raw, const uint8_t* prior) {
    // Plain pointers and restrict: byte stores may otherwise alias the
    // members and the inputs, which keeps the compiler from vectorising.
    uint8_t* sub = candidates_.get();
    const uint8_t type = choose_.Run(raw, prior, rowBytes_, bpp_, sub);
    return {type, type == 0 ? raw : sub + size_t(type - 1) * size_t(rowBytes_)};
}

} // namespace kv

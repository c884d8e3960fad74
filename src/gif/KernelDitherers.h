#pragma once
// The error-diffusion family beyond Floyd-Steinberg, each given by its kernel.
// Per channel there is one error row per kernel row (current, next, and as many
// after as the kernel reaches), each with a margin wide enough for the kernel's
// reach on both sides; a pixel uses the slot of its own column in either scan
// direction, and kernel offsets count in the scan direction.
#include "gif/DitherEngine.h"

#include <vector>

namespace kv {

struct TKernelTap {
    int row;    // 0 the current row, 1 the next...
    int offset; // columns in the scan direction
    int weight;
};

class TKernelDitherer : public TDitherEngine {
public:
    uint8_t Dither(uint8_t r, uint8_t g, uint8_t b) override;
    void NextLine() override;

protected:
    // rows includes the current one; divisor is the sum of the weights.
    TKernelDitherer(int32_t width, TColorLookup& lookup, int rows, int margin, int divisor,
                    std::vector<TKernelTap> taps);

private:
    int32_t& Slot(int row, int32_t column, int channel) {
        return errors_[(size_t(rows_[size_t(row)]) * stride_ + size_t(column + margin_)) * 3 +
                       size_t(channel)];
    }
    int margin_;
    int divisor_;
    std::vector<TKernelTap> taps_;
    std::vector<int> rows_; // physical row of each kernel row, rotated per line
    size_t stride_;         // slots per row: width + 2 margins
    std::vector<int32_t> errors_;
};

// The 5-by-3 kernels: two pixels ahead in the current row, five columns in each
// of the next two rows.
class T5by3Ditherer : public TKernelDitherer {
protected:
    T5by3Ditherer(int32_t width, TColorLookup& lookup, int divisor, const int current[2],
                  const int next[5], const int after[5]);
};

class TStuckiDitherer final : public T5by3Ditherer {
public:
    TStuckiDitherer(int32_t width, TColorLookup& lookup);
};
class TSierraDitherer final : public T5by3Ditherer {
public:
    TSierraDitherer(int32_t width, TColorLookup& lookup);
};
class TJaJuNiDitherer final : public T5by3Ditherer {
public:
    TJaJuNiDitherer(int32_t width, TColorLookup& lookup);
};
class TBurkesDitherer final : public TKernelDitherer {
public:
    TBurkesDitherer(int32_t width, TColorLookup& lookup);
};
class TSteveArcheDitherer final : public TKernelDitherer {
public:
    TSteveArcheDitherer(int32_t width, TColorLookup& lookup);
};

} // namespace kv

#pragma once
// The PNG row filters (None, Sub, Up, Average, Paeth) and the choice among
// them: the candidate whose bytes, read as signed values, have the smallest
// sum of magnitudes; the lower filter type on equal sums.
#include "png/FilterKernels.h"

#include <cstdint>
#include <memory>

namespace kv {

class TRowFilter {
public:
    // rowBytes >= 1; bytesPerPixel is the distance to the left neighbour (1 to 8).
    TRowFilter(int32_t rowBytes, int bytesPerPixel);

    struct TChoice {
        uint8_t Type;         // 0 to 4
        const uint8_t* Bytes; // rowBytes filtered bytes; valid until the next Choose
    };
    // prior is the previous raw row (all zero for the first row).
    TChoice Choose(const uint8_t* raw, const uint8_t* prior);

    // The level of the kernel that this filter uses, taken when it was made
    // (FilterKernels.h). The choices and bytes do not depend on it.
    plat::TKernelLevel KernelLevel() const { return choose_.Level; }

private:
    int32_t rowBytes_;
    int bpp_;
    plat::TKernel<TChooseFilter> choose_;
    std::unique_ptr<uint8_t[]> candidates_; // Sub, Up, Average, Paeth
};

} // namespace kv

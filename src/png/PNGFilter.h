#pragma once
// The PNG row filters (None, Sub, Up, Average, Paeth) and the choice among
// them: the candidate whose bytes, read as signed values, have the smallest
// sum of magnitudes; the lower filter type on equal sums.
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

    // The widest vectors the choice may use where the processor has them:
    // 256 bits, or 0 for the portable loops; tests lower it to compare both
    // paths on one machine. The choices and bytes do not depend on it.
    static inline int VectorBits = 256;

private:
    int32_t rowBytes_;
    int bpp_;
    std::unique_ptr<uint8_t[]> candidates_; // Sub, Up, Average, Paeth
};

} // namespace kv

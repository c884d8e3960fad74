#pragma once
// Floyd-Steinberg error diffusion (weights 7, 3, 5, 1 over 16) in serpentine
// order, in integers only. Instead of a second row buffer each channel keeps
// one error row of width + 2 slots and three running sums: the error for the
// next pixel, and two partial sums for the row below, which complete one slot
// of the error row per pixel. Every value is 16 times the colour difference.
//
// The slot that receives a pixel's 3/16 term is the slot that pixel read, and
// the slot pointer starts at 0 going right and at width + 1 going left, so the
// row below reads its errors shifted by one column against the textbook
// kernel; that shift is kept because it is what fixes this ditherer's output.
#include "gif/DitherEngine.h"

#include <vector>

namespace kv {

class TFloydSteinbergDitherer final : public TDitherEngine {
public:
    TFloydSteinbergDitherer(int32_t width, TColorLookup& lookup);
    uint8_t Dither(uint8_t r, uint8_t g, uint8_t b) override;
    void NextLine() override;
    void DitherRow(const uint8_t* bgr, uint8_t* indices) override;

private:
    // The running sums of the three channels.
    struct Sums {
        int32_t current[3] = {};
        int32_t below[3] = {};
        int32_t belowPrev[3] = {};
    };
    template <class Lookup> uint8_t Step(Lookup& lookup, uint8_t r, uint8_t g, uint8_t b);
    template <class Lookup> void Row(Lookup& lookup, const uint8_t* bgr, uint8_t* indices);

    std::vector<int32_t> errors_; // (width + 2) slots of three channels, interleaved
    int32_t slot_ = 0;
    Sums sums_;
};

} // namespace kv

#pragma once
// The base ditherer: scans rows in serpentine order (first row left to right,
// then alternating) and maps each pixel through a colour lookup. Used as is for
// dtNearest; the error-diffusion ditherers derive from it.
#include "gif/ColorLookup.h"
#include "gif/GIFTypes.h"

#include <cstdint>
#include <memory>

namespace kv {

class TDitherEngine {
public:
    // lookup is not owned and must outlive the ditherer.
    TDitherEngine(int32_t width, TColorLookup& lookup) : width_(width), lookup_(lookup) {}
    virtual ~TDitherEngine() = default;
    TDitherEngine(const TDitherEngine&) = delete;
    TDitherEngine& operator=(const TDitherEngine&) = delete;

    // Index for the pixel at Column(); moves the column by Direction().
    virtual uint8_t Dither(uint8_t r, uint8_t g, uint8_t b) { return Map(r, g, b).index; }
    // Reverses the direction and puts the column on the new row's first pixel.
    virtual void NextLine();
    // Maps one row of B, G, R source pixels into indices, in scan order, then
    // ends the row. Equivalent to calling Dither for each column and NextLine.
    virtual void DitherRow(const uint8_t* bgr, uint8_t* indices);

    int32_t Column() const { return column_; }
    int32_t Direction() const { return direction_; }
    int32_t Width() const { return width_; }

protected:
    TMatch Map(uint8_t r, uint8_t g, uint8_t b) {
        const TMatch m = lookup_.Match(r, g, b);
        column_ += direction_;
        return m;
    }
    void EndLineBase();

    int32_t direction_ = 1;
    int32_t column_ = 0;
    int32_t width_;
    TColorLookup& lookup_;
};

// The ditherer for a method over the lookup, or nullptr for a method past
// dtBurkes.
std::unique_ptr<TDitherEngine> CreateDitherer(TDitherMethod method, int32_t width,
                                              TColorLookup& lookup);

} // namespace kv

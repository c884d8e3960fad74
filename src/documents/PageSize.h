#pragma once
// What the two formats share about a page besides its pixels: its size in
// points from its resolution, the numbers as PDF writes them, and the checks
// on the options.
#include "documents/DocumentWriter.h"

#include <cstdint>
#include <string>

namespace kv {

// Resolution assumed when the source does not know it: one pixel a point.
constexpr double kDefaultPixelsPerInch = 72;

struct TPageSize {
    double Width; // points (1/72 inch)
    double Height;
};

// pixelsPerInch 0 (or below) stands for kDefaultPixelsPerInch.
double EffectivePixelsPerInch(double pixelsPerInch);
TPageSize PageSize(int32_t width, int32_t height, double pixelsPerInch);

// A PDF real: at most four decimals, without trailing zeros (595.2, 841.92, 612).
std::string PdfNumber(double value);

// plat::EConvertError "Invalid JPEG quality" outside 1..100.
void CheckOptions(const TDocumentOptions& options);

} // namespace kv

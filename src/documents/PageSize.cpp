/*
 * Page sizes in points derive from pixel counts and a resolution, falling back to 72 pixels per
 * inch; numbers are shortened for PDF and options are checked.
 */
#include "documents/PageSize.h"

#include "platform/core/Exceptions.h"

#include <cmath>
#include <cstdio>

namespace kv {

double EffectivePixelsPerInch(double pixelsPerInch) {
    // Zero, negative, infinite and NaN resolutions all fall back to the default.
    return pixelsPerInch > 0 && std::isfinite(pixelsPerInch) ? pixelsPerInch
                                                             : kDefaultPixelsPerInch;
}

TPageSize PageSize(int32_t width, int32_t height, double pixelsPerInch) {
    // Example: 2480 pixels at 300 per inch give 2480 × 0.24 = 595.2 points.
    const double scale = 72.0 / EffectivePixelsPerInch(pixelsPerInch);
    return {width * scale, height * scale};
}

std::string PdfNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string s = text;
    // %.4f always writes a point, so stripping zeros stops there: 612.0000 becomes 612.
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

void CheckOptions(const TDocumentOptions& options) {
    if (options.JpegQuality < 1 || options.JpegQuality > 100)
        throw plat::EConvertError("Invalid JPEG quality");
}

} // namespace kv

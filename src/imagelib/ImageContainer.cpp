/*
 * Converts between TLinearBitmap and the plug-in container in both directions. LendBitmap points
 * the container at the bitmap's own rows and palette without copying. AdoptContainer dispatches on
 * the container's pixel code, validates size and pointer, then copies into a freshly allocated
 * bitmap, interleaving separate planes when needed. The two colour converters rewrite a loaded
 * 24-bit picture in place.
 */
#include "imagelib/ImageContainer.h"

#include "platform/core/CheckedSize.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kv {

TImageContainer LendBitmap(TLinearBitmap& bitmap) {
    TImageContainer container{};
    if (!bitmap.Present ||
        (bitmap.PixelFormat != plat::pf8bit && bitmap.PixelFormat != plat::pf24bit))
        throw ELinearBitmap("Unsupported pixel format");
    // Packing comes before BytesPerLine is read, so the container describes the packed rows it
    // points at.
    bitmap.PackRows();
    const bool indexed = bitmap.PixelFormat == plat::pf8bit;
    container.Width = bitmap.Width;
    container.Height = bitmap.Height;
    container.BytesPerLine = bitmap.BytesPerLine;
    container.PixelType = indexed ? KV_PIXELS_INDEXED8 : KV_PIXELS_BGR24;
    container.Pixels = bitmap.Data;
    container.Palette = indexed ? bitmap.Palette : nullptr;
    return container;
}

namespace {

// Example: width 100, pixelSize 3, height 50 gives 15000 bytes. An overflow in either
// multiplication makes block empty and reports an invalid size. All checks run before Allocate, so
// a rejected container leaves bitmap untouched.
int32_t BlockBytes(const TImageContainer& c, int32_t pixelSize) {
    const auto row = plat::CheckedMul(c.Width, pixelSize);
    const auto block = row ? plat::CheckedMul(*row, c.Height) : std::nullopt;
    if (c.Width < 1 || c.Height < 1 || !block) throw ELinearBitmap("Invalid bitmap size");
    if (!c.Pixels) throw ELinearBitmap("Error in bitmap data");
    return *block;
}

void CopyBlock(const TImageContainer& c, TLinearBitmap& bitmap, TPixelFormat format,
               int32_t pixelSize) {
    const int32_t bytes = BlockBytes(c, pixelSize);
    bitmap.Allocate(c.Width, c.Height, format);
    std::memcpy(bitmap.Data, c.Pixels, size_t(bytes));
}

// The module's planes lie one after another, each Width*Height bytes. Example: width 2, height 1
// gives plane 2, and pixel 1 takes bytes 1, 3 and 5.
void CopyPlanes(const TImageContainer& c, TLinearBitmap& bitmap) {
    const int32_t plane = BlockBytes(c, 1);
    bitmap.Allocate(c.Width, c.Height, plat::pf24bit);
    const auto* planes = static_cast<const uint8_t*>(c.Pixels);
    uint8_t* d = bitmap.Data;
    for (int32_t i = 0; i < plane; ++i, d += 3) {
        d[0] = planes[i];
        d[1] = planes[size_t(plane) + i];
        d[2] = planes[2 * size_t(plane) + i];
    }
}

// Rounds to nearest before clamping: 255.6 gives 255, -0.4 gives 0.
uint8_t ClampByte(double v) {
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

void AdoptContainer(const TImageContainer& container, TLinearBitmap& bitmap) {
    const int32_t code = container.PixelType;
    // The low four bits hold the component count. The fixed codes are matched whole first, so only
    // the planar family reaches the checks below.
    const int32_t components = code & 0x0F;
    switch (code) {
    case KV_PIXELS_INDEXED8:
        CopyBlock(container, bitmap, plat::pf8bit, 1);
        std::memcpy(bitmap.Palette, container.Palette ? container.Palette : GrayPalette, 768);
        return;
    case KV_PIXELS_GRAY16:
        CopyBlock(container, bitmap, plat::pf16bit, 2);
        return;
    case KV_PIXELS_BGR24:
        CopyBlock(container, bitmap, plat::pf24bit, 3);
        return;
    case KV_PIXELS_BGRX32:
        CopyBlock(container, bitmap, plat::pf32bit, 4);
        // Copied at 32 bits first because the block layout must match the module's 4-byte pixels,
        // then narrowed.
        bitmap.ConvertTo(plat::pf24bit);
        return;
    default:
        break;
    }
    if (components == 0) throw ELinearBitmap("Unsupported bitmap format");
    // Fewer than three planes would have the blue, green and red bytes read
    // past the module's buffer.
    if ((code & ~0x0F) != KV_PIXELS_PLANES || components < 3)
        throw ELinearBitmap("Unsupported pixel format");
    CopyPlanes(container, bitmap);
}

void ConvertYCbCrToRGB(TLinearBitmap& bitmap) {
    if (!bitmap.Present || bitmap.PixelFormat != plat::pf24bit) return;
    for (int32_t y = 0; y < bitmap.Height; ++y) {
        uint8_t* p = bitmap.RowPointer(y);
        for (int32_t x = 0; x < bitmap.Width; ++x, p += 3) {
            // Example: Y 128, Cb 128, Cr 128 gives zero offsets, so r, g and b are all 128, a mid
            // grey. Results are written back as blue, green, red.
            const double luma = p[0], cb = p[1] - 128.0, cr = p[2] - 128.0;
            const uint8_t r = ClampByte(luma + 1.402 * cr);
            const uint8_t g = ClampByte(luma - 0.344136 * cb - 0.714136 * cr);
            const uint8_t b = ClampByte(luma + 1.772 * cb);
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
}

namespace {
double LabInverse(double t) {
    constexpr double delta = 6.0 / 29.0;
    // The cube above delta and the linear part below it meet at t = delta, where both give delta
    // cubed, so the curve has no jump.
    return t > delta ? t * t * t : 3 * delta * delta * (t - 4.0 / 29.0);
}

uint8_t SRGBByte(double linear) {
    linear = std::clamp(linear, 0.0, 1.0); // outside the sRGB gamut
    // The sRGB transfer curve: linear near black, power 1/2.4 above.
    const double v =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return ClampByte(v * 255.0);
}
} // namespace

void ConvertLabToRGB(TLinearBitmap& bitmap) {
    if (!bitmap.Present || bitmap.PixelFormat != plat::pf24bit) return;
    // D65 reference white and the XYZ -> linear sRGB matrix of IEC 61966-2-1.
    constexpr double xn = 0.95047, yn = 1.0, zn = 1.08883;
    for (int32_t row = 0; row < bitmap.Height; ++row) {
        uint8_t* p = bitmap.RowPointer(row);
        for (int32_t x = 0; x < bitmap.Width; ++x, p += 3) {
            // Example: bytes 255, 128, 128 give L 100 and a = b = 0. So fy is 1, cy is 1, and cx,
            // cz are the white point, which maps to linear sRGB of about 1, that is bytes near
            // 255.
            const double l = p[0] * 100.0 / 255.0, a = p[1] - 128.0, b = p[2] - 128.0;
            const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
            const double cx = xn * LabInverse(fx), cy = yn * LabInverse(fy),
                         cz = zn * LabInverse(fz);
            const double r = 3.2404542 * cx - 1.5371385 * cy - 0.4985314 * cz;
            const double g = -0.9692660 * cx + 1.8760108 * cy + 0.0415560 * cz;
            const double bl = 0.0556434 * cx - 0.2040259 * cy + 1.0572252 * cz;
            p[0] = SRGBByte(bl);
            p[1] = SRGBByte(g);
            p[2] = SRGBByte(r);
        }
    }
}

} // namespace kv

/*
 * Builds the test pictures shared by the writer tests and turns them back into values the tests
 * compare. RandomBitmap fills a bitmap of a given format, and its palette if the format has one,
 * from a seeded generator. Converted and RgbPixels give the 24-bit form and its RGB bytes, and the
 * remaining functions name parameterised cases.
 */
#include "WriterTestSupport.h"

#include "platform/core/Palette.h"

namespace kvtest {

std::unique_ptr<plat::TBitmap> RandomBitmap(plat::TPixelFormat format, int32_t width,
                                            int32_t height, std::mt19937& random) {
    auto bitmap = std::make_unique<plat::TBitmap>();
    // pfDevice keeps whatever format a new bitmap starts with.
    if (format != plat::pfDevice) bitmap->SetPixelFormat(format);
    bitmap->SetSize(width, height);
    const int bits = bitmap->BitsPerPixel();
    std::uniform_int_distribution<int> byte(0, 255);
    // Formats of 8 bits or fewer get 2^bits random palette entries.
    if (bits <= 8) {
        std::vector<plat::TPaletteEntry> entries(size_t(1) << bits);
        for (auto& e : entries)
            e = {uint8_t(byte(random)), uint8_t(byte(random)), uint8_t(byte(random)), 0};
        plat::HPALETTE palette = plat::CreatePalette(entries.data(), int(entries.size()));
        bitmap->SetPalette(palette);
        plat::DeleteObject(palette);
    }
    // Only bytes holding pixels are randomised, for example 11 bytes for 21 pixels at 4 bits.
    const size_t rowBytes = (size_t(width) * bits + 7) / 8;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* row = bitmap->ScanLine(r);
        for (size_t i = 0; i < rowBytes; ++i)
            row[i] = uint8_t(byte(random));
    }
    return bitmap;
}

std::unique_ptr<plat::TBitmap> Converted(const plat::TBitmap& bitmap, plat::TPixelFormat format) {
    auto copy = std::make_unique<plat::TBitmap>();
    copy->Assign(bitmap);
    copy->SetPixelFormat(format);
    return copy;
}

std::vector<uint8_t> RgbPixels(const plat::TBitmap& bitmap) {
    const auto wide = Converted(bitmap, plat::pf24bit);
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(wide->Width()) * wide->Height() * 3);
    for (int32_t r = 0; r < wide->Height(); ++r) {
        const uint8_t* px = wide->ScanLine(r);
        for (int32_t x = 0; x < wide->Width(); ++x, px += 3) {
            // The 24-bit bitmap holds blue, green, red; the result is red, green, blue, rows top
            // first.
            rgb.push_back(px[2]);
            rgb.push_back(px[1]);
            rgb.push_back(px[0]);
        }
    }
    return rgb;
}

std::string FormatName(plat::TPixelFormat format) {
    return plat::PixelFormatName(format);
}

std::unique_ptr<plat::TBitmap> RandomBitmap(const TImageCase& c) {
    // A fresh generator from the case's seed makes each case build the same picture every run.
    std::mt19937 random(c.seed);
    return RandomBitmap(c.format, c.width, c.height, random);
}

void PrintTo(const TImageCase& c, std::ostream* out) {
    *out << FormatName(c.format) << " " << c.width << "x" << c.height << " seed " << c.seed;
}

// For example a format name followed by _37x5_seed2.
std::string CaseName(const ::testing::TestParamInfo<TImageCase>& info) {
    const TImageCase& c = info.param;
    return FormatName(c.format) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) +
           "_seed" + std::to_string(c.seed);
}

} // namespace kvtest

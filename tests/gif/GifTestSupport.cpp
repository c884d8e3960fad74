/*
 * Builds the GIF tests' inputs and reads back their outputs. MakeBitmap24 and MakeIndexed write
 * given values straight into a bitmap's scan lines, MakeFrameImage builds a one-frame TGIFImage
 * from indices and FrameColor entries, and PixelsOf and DecodeWithGiflib turn a bitmap or a giflib
 * decode back into Rgb lists. Pixel and index lists are row-major, and callers must pass
 * width*height entries. The PrintTo overloads let gtest print the reduction and dither enums by
 * name.
 */
#include "GifTestSupport.h"

#include "platform/core/Stream.h"
#include "support/Decoders.h"

#include <gtest/gtest.h>

#include <iterator>

namespace kvtest {

bool DecodeWithGiflib(const std::string& fileName, Decoded& out) {
    const TGifFile gif = ReadGifFile(fileName);
    // ADD_FAILURE records a non-fatal failure, so callers wrap the call in ASSERT_TRUE to stop the
    // test.
    if (!gif.ok) {
        ADD_FAILURE() << fileName << ": " << gif.error;
        return false;
    }
    out.screenWidth = gif.screenWidth;
    out.screenHeight = gif.screenHeight;
    out.frames = gif.frames;
    out.width = gif.width;
    out.height = gif.height;
    out.indices = gif.indices;
    out.colors.clear();
    // The table arrives as flat bytes. i + 2 < size keeps whole triples and drops any trailing
    // partial one.
    for (size_t i = 0; i + 2 < gif.colourTable.size(); i += 3)
        out.colors.push_back({gif.colourTable[i], gif.colourTable[i + 1], gif.colourTable[i + 2]});
    return true;
}

std::vector<uint8_t> SaveToBytes(const kv::TGIFImage& image) {
    plat::TMemoryStream stream;
    image.SaveToStream(stream);
    return stream.Bytes();
}

std::unique_ptr<plat::TBitmap> MakeBitmap24(int32_t width, int32_t height,
                                            const std::vector<Rgb>& pixels) {
    auto bitmap = std::make_unique<plat::TBitmap>();
    bitmap->SetPixelFormat(plat::pf24bit);
    bitmap->SetSize(width, height);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int32_t x = 0; x < width; ++x) {
            const Rgb& c = pixels[size_t(y) * size_t(width) + size_t(x)];
            // Each 3-byte pixel is stored blue, green, red. PixelsOf reads it back as r, g, b.
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
    return bitmap;
}

std::unique_ptr<plat::TBitmap> MakeIndexed(plat::TPixelFormat format, int32_t width, int32_t height,
                                           const std::vector<uint8_t>& indices,
                                           const std::vector<plat::TPaletteEntry>& palette) {
    auto bitmap = std::make_unique<plat::TBitmap>();
    bitmap->SetPixelFormat(format);
    // With an empty palette none is set, so the bitmap keeps its format's own palette.
    if (!palette.empty()) {
        plat::HPALETTE p = plat::CreatePalette(palette.data(), int(palette.size()));
        bitmap->SetPalette(p);
        plat::DeleteObject(p);
    }
    bitmap->SetSize(width, height);
    const int bits = plat::BitsOfPixelFormat(format);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t v = indices[size_t(y) * size_t(width) + size_t(x)];
            if (bits == 8) {
                row[x] = v;
            } else if (bits == 4) {
                uint8_t& b = row[x / 2];
                // 4-bit: an even x goes in the high nibble and an odd x in the low one, keeping
                // the other nibble. For example, 3 at x=0 and then 5 at x=1 give 0x35. Values must
                // stay below 16.
                b = (x & 1) ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | (v << 4));
            } else {
                uint8_t& b = row[x / 8];
                // Any other bit count is written as 1-bit, most significant bit first: x=2 uses
                // mask 0x20, and any nonzero value sets the bit.
                const uint8_t mask = uint8_t(0x80 >> (x % 8));
                b = v ? uint8_t(b | mask) : uint8_t(b & ~mask);
            }
        }
    }
    return bitmap;
}

std::vector<Rgb> PixelsOf(const plat::TBitmap& bitmap) {
    std::vector<Rgb> out;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const plat::TColor c = bitmap.GetPixelColor(x, y);
            out.push_back({plat::GetRValue(c), plat::GetGValue(c), plat::GetBValue(c)});
        }
    return out;
}

Rgb FrameColor(int index) {
    // Red is the index, so entries 0 to 255 are distinct. For example, 7 gives (7, 248, 3).
    return {uint8_t(index), uint8_t(255 - index), uint8_t(index / 2)};
}

std::unique_ptr<kv::TGIFImage> MakeFrameImage(int32_t width, int32_t height,
                                              const std::vector<uint8_t>& indices, int colorCount) {
    auto image = std::make_unique<kv::TGIFImage>();
    auto frame = std::make_unique<kv::TGIFSubImage>(image.get());
    frame->SetWidth(width);
    frame->SetHeight(height);
    for (int i = 0; i < colorCount; ++i) {
        const Rgb c = FrameColor(i);
        frame->ColorMap().AddRGB(c.r, c.g, c.b);
    }
    // The indices are stored as given, with no check against colorCount here.
    frame->Pixels() = indices;
    // The frame is moved into the image only after its size, colour map and pixels are set.
    image->Add(std::move(frame));
    return image;
}

} // namespace kvtest

namespace kv {

void PrintTo(TReductionMethod method, std::ostream* out) {
    static const char* const kNames[] = {
        "None",    "System20", "Halftone256", "Gray4",          "Monochrome",
        "Gray256", "Web216",   "Quantize",    "QuantizeSystem", "CustomPalette"};
    // Names follow enum order. A value past the table prints as a number, so a stray value still
    // names its case.
    if (method < std::size(kNames))
        *out << kNames[method];
    else
        *out << "reduction " << int(method);
}

void PrintTo(TDitherMethod method, std::ostream* out) {
    static const char* const kNames[] = {"Nearest", "FloydSteinberg", "Stucki", "Sierra",
                                         "JaJuNi",  "SteveArche",     "Burkes"};
    if (method < std::size(kNames))
        *out << kNames[method];
    else
        *out << "dither " << int(method);
}

} // namespace kv

#pragma once
// Pictures for the format handler tests: what they hold, what a reader must
// show for them, and how to get a handler's output as bytes.
#include "imagelib/BitmapLoaders.h"
#include "imagelib/MemStream.h"
#include "support/PngTestSupport.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kvtest {

// Random pixels and, for an indexed bitmap, a random palette.
inline void FillRandom(kv::TLinearBitmap& b, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int32_t i = 0; i < b.Size; ++i)
        b.Data[i] = uint8_t(rng());
    if (b.Palette)
        for (int i = 0; i < 768; ++i)
            b.Palette[i] = uint8_t(rng());
}

inline std::vector<uint8_t> SaveToBytes(kv::TBitmapLoader& loader, kv::TLinearBitmap& bitmap,
                                        const std::string& ext) {
    kv::TMemStream stream;
    loader.SaveToStream(stream, ext, bitmap);
    return StreamBytes(stream);
}

enum class Content {
    Capture, // runs of flat colour broken by noise, like a screen
    Noise,   // every byte random
    Blocks,  // flat squares of 6 × 6 pixels
    Smooth,  // gentle gradients (what lossy coders keep well)
};

inline const char* ContentName(Content c) {
    switch (c) {
    case Content::Capture:
        return "Capture";
    case Content::Noise:
        return "Noise";
    case Content::Blocks:
        return "Blocks";
    default:
        return "Smooth";
    }
}

// A picture of the given size, format and content; pf8bit ones get a random
// palette unless greyPalette asks for the grey ramp.
inline void MakePicture(kv::TLinearBitmap& bitmap, int32_t width, int32_t height,
                        kv::TPixelFormat format, Content content, uint32_t seed,
                        bool greyPalette = false) {
    std::mt19937 rng(seed);
    auto byte = [&] { return uint8_t(rng() & 0xFF); };
    bitmap.Allocate(width, height, format);
    const int32_t ps = bitmap.PixelSize;
    std::vector<uint8_t> pixel(static_cast<size_t>(ps));
    switch (content) {
    case Content::Noise:
        for (int32_t i = 0; i < bitmap.Size; ++i)
            bitmap.Data[i] = byte();
        break;
    case Content::Capture: {
        int32_t left = 0;
        for (int32_t i = 0; i < width * height; ++i) {
            if (left == 0) {
                for (auto& b : pixel)
                    b = byte();
                left = rng() % 4 == 0 ? 1 : 1 + int32_t(rng() % 90);
            }
            std::memcpy(bitmap.Data + size_t(i) * ps, pixel.data(), size_t(ps));
            --left;
        }
        break;
    }
    case Content::Blocks: {
        constexpr int32_t Side = 6;
        const int32_t bw = (width + Side - 1) / Side, bh = (height + Side - 1) / Side;
        std::vector<uint8_t> colours(size_t(bw) * bh * ps);
        for (auto& b : colours)
            b = byte();
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                std::memcpy(bitmap.RowPointer(y) + size_t(x) * ps,
                            &colours[(size_t(y / Side) * bw + x / Side) * ps], size_t(ps));
        break;
    }
    case Content::Smooth: {
        const int32_t phase = int32_t(rng() % 64);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                for (int32_t c = 0; c < ps; ++c) {
                    // A triangle wave, so that there are no edges.
                    const int32_t t = (x * (2 + c) + y * (3 - c % 3) + phase) % 340;
                    bitmap.RowPointer(y)[x * ps + c] = uint8_t(40 + (t < 170 ? t : 340 - t));
                }
        break;
    }
    }
    if (format == plat::pf8bit) {
        if (greyPalette)
            std::memcpy(bitmap.Palette, kv::GrayPalette, 768);
        else if (content == Content::Smooth)
            for (int i = 0; i < 768; ++i)
                bitmap.Palette[i] = uint8_t((i / 3) * (1 + i % 3) / 3);
        else
            for (int i = 0; i < 768; ++i)
                bitmap.Palette[i] = byte();
    }
}

// Red, green, blue of every pixel, top row first: what a reader must show.
inline std::vector<uint8_t> ExpectedRGB(const kv::TLinearBitmap& bitmap) {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(bitmap.Width) * bitmap.Height * 3);
    for (int32_t y = 0; y < bitmap.Height; ++y) {
        const uint8_t* row = bitmap.RowPointer(y);
        for (int32_t x = 0; x < bitmap.Width; ++x) {
            const uint8_t* p = row + size_t(x) * bitmap.PixelSize;
            switch (bitmap.PixelFormat) {
            case plat::pf8bit: {
                const uint8_t* bgr = bitmap.Palette + 3 * p[0];
                rgb.insert(rgb.end(), {bgr[2], bgr[1], bgr[0]});
                break;
            }
            case plat::pf16bit:
                rgb.insert(rgb.end(), {p[1], p[1], p[1]});
                break;
            default:
                rgb.insert(rgb.end(), {p[2], p[1], p[0]});
                break;
            }
        }
    }
    return rgb;
}

inline std::vector<uint8_t> PixelBytes(const kv::TLinearBitmap& bitmap) {
    return {bitmap.Data, bitmap.Data + bitmap.Size};
}

// A target that accepts limit bytes and then fails.
class FailingStream : public kv::TBaseStream {
public:
    explicit FailingStream(size_t limit) : limit_(limit) { CanWrite = true; }
    int32_t Write(const void*, int32_t count) override {
        if (written_ + size_t(count) > limit_) throw plat::EInOutError("disk full");
        written_ += size_t(count);
        return count;
    }
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Available() override { return 0; }

private:
    size_t limit_;
    size_t written_ = 0;
};

} // namespace kvtest

#include "writers/ProgressiveJpeg.h"

#include "platform/core/Exceptions.h"
#include "platform/core/FileReplacement.h"
#include "platform/core/JpegCompressor.h"
#include "platform/core/Stream.h"
#include "writers/BgrRows.h"

#include <new>

namespace kv {

namespace {
constexpr int Quality = 47;
} // namespace

std::vector<uint8_t> CompressProgressiveJpeg(const plat::TBitmap& bitmap) {
    if (bitmap.Empty()) throw plat::Exception("Bitmap is empty");
    const TBgrRows source(bitmap);
    plat::TJpegSettings settings;
    settings.width = source.Width();
    settings.height = source.Height();
    settings.input = source.PixelBytes() == 4 ? plat::TJpegInput::Bgrx : plat::TJpegInput::Bgr;
    settings.quality = Quality;
    settings.progressive = true;
    std::vector<uint8_t> data;
    plat::CompressJpeg(
        settings, [&](int32_t r) { return source.Row(r); },
        [&](const uint8_t* bytes, size_t size) {
            try {
                data.insert(data.end(), bytes, bytes + size);
            } catch (const std::bad_alloc&) {
                throw plat::EOutOfMemory("Out of memory");
            }
        });
    return data;
}

void SaveProgressiveJpeg(const plat::TBitmap& bitmap, const std::string& fileName) {
    const std::vector<uint8_t> data = CompressProgressiveJpeg(bitmap);
    plat::TFileReplacement output(fileName);
    {
        plat::TFileStream file(output.Path(), plat::fmCreate, fileName);
        file.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    }
    output.Commit();
}

} // namespace kv

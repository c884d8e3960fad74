/*
 * Compresses a picture into progressive JPEG data in memory and can then write that data to a
 * file. The bitmap overloads reject an empty bitmap and wrap it as rows. The row overloads choose
 * 32-bit BGRX input when the rows already have that layout and 24-bit BGR otherwise, hand
 * plat::CompressJpeg a row on demand, and collect its output in one vector. Saving compresses
 * first and only then creates the file, through a replacement that is committed after writing.
 */
#include "writers/ProgressiveJpeg.h"

#include "platform/core/BitmapRows.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FileReplacement.h"
#include "platform/core/JpegCompressor.h"
#include "platform/core/RowConversion.h"
#include "platform/core/Stream.h"

#include <new>

namespace kv {

namespace {
constexpr int Quality = 47;
} // namespace

std::vector<uint8_t> CompressProgressiveJpeg(const plat::TBitmap& bitmap) {
    if (bitmap.Empty()) throw plat::Exception("Bitmap is empty");
    plat::TBitmapRows rows(bitmap);
    return CompressProgressiveJpeg(rows);
}

std::vector<uint8_t> CompressProgressiveJpeg(plat::IRowSource& rows) {
    if (rows.Width() <= 0 || rows.Height() <= 0) throw plat::Exception("Bitmap is empty");
    // 32-bit rows go as they are; everything else as 24-bit B, G, R.
    const plat::TRowLayout& layout = rows.Layout();
    // Only B, G, R order at 32 bits goes in as BGRX; 24-bit BGR or any other layout is read as
    // 24-bit BGR.
    const bool bgrx = layout.Order == plat::TRowOrder::Bgr && layout.Bits == 32;
    plat::TRowReader source(rows, bgrx ? plat::TWantedRows::Bgrx32 : plat::TWantedRows::Bgr24);
    plat::TJpegSettings settings;
    settings.width = rows.Width();
    settings.height = rows.Height();
    settings.input = bgrx ? plat::TJpegInput::Bgrx : plat::TJpegInput::Bgr;
    settings.quality = Quality;
    settings.progressive = true;
    std::vector<uint8_t> data;
    plat::CompressJpeg(
        settings, [&](int32_t r) { return source.Row(r); },
        [&](const uint8_t* bytes, size_t size) {
            // A failed append is raised as the platform's out-of-memory exception.
            try {
                data.insert(data.end(), bytes, bytes + size);
            } catch (const std::bad_alloc&) {
                throw plat::EOutOfMemory("Out of memory");
            }
        });
    return data;
}

void SaveProgressiveJpeg(const plat::TBitmap& bitmap, const std::string& fileName) {
    if (bitmap.Empty()) throw plat::Exception("Bitmap is empty");
    plat::TBitmapRows rows(bitmap);
    SaveProgressiveJpeg(rows, fileName);
}

void SaveProgressiveJpeg(plat::IRowSource& rows, const std::string& fileName) {
    const std::vector<uint8_t> data = CompressProgressiveJpeg(rows);
    plat::TFileReplacement output(fileName);
    {
        // The inner block ends the stream's lifetime before Commit runs.
        plat::TFileStream file(output.Path(), plat::fmCreate, fileName);
        file.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    }
    output.Commit();
}

} // namespace kv

#include "documents/PageCompression.h"

#include "deflate/Adler32.h"
#include "deflate/Deflate.h"
#include "documents/Group4Encoder.h"
#include "imagelib/Streams.h"
#include "platform/core/Exceptions.h"
#include "platform/core/JpegCompressor.h"

#include <vector>

namespace kv {
namespace {

// Deflate, 32 KiB window, no dictionary, level field 3 (maximum); 0x78DA is a
// multiple of 31 as the header check requires.
constexpr uint8_t kZlibHeader[2] = {0x78, 0xDA};

// The compressed data comes in pieces this size or so before it goes to the file.
constexpr size_t kFlushBytes = 64 << 10;

// The deflate engine writes into the image library's streams.
class TFileSink : public TBaseStream {
public:
    explicit TFileSink(TDocumentFile& file) : file_(file) { CanWrite = true; }
    int32_t Write(const void* buffer, int32_t count) override {
        file_.Write(buffer, size_t(count));
        return count;
    }
    int32_t Read(void*, int32_t) override { throw plat::EInOutError("Stream not open for read"); }
    int32_t Available() override { return 0; }

private:
    TDocumentFile& file_;
};

} // namespace

uint64_t WriteGroup4(TDocumentFile& file, TPageRows& rows) {
    TGroup4Encoder encoder(rows.Width());
    return WriteGroup4(file, rows, encoder, 0);
}

uint64_t WriteGroup4(TDocumentFile& file, TPageRows& rows, TGroup4Encoder& encoder, int32_t from) {
    const uint64_t start = file.Position();
    for (int32_t y = from; y < rows.Height(); ++y) {
        encoder.EncodeRow(rows.Row(y));
        if (encoder.Output().size() >= kFlushBytes) {
            file.Write(encoder.Output().data(), encoder.Output().size());
            encoder.ClearOutput();
        }
    }
    encoder.Finish();
    file.Write(encoder.Output().data(), encoder.Output().size());
    return file.Position() - start;
}

uint64_t WriteZlib(TDocumentFile& file, TPageRows& rows) {
    const uint64_t start = file.Position();
    file.Write(kZlibHeader, 2);
    TFileSink sink(file);
    TAdler32 adler;
    AdlerInit(adler);
    {
        TDeflateStream deflate(&sink, 1);
        const size_t n = rows.RowBytes();
        for (int32_t y = 0; y < rows.Height(); ++y) {
            const uint8_t* row = rows.Row(y);
            AdlerUpdate(adler, row, n);
            deflate.Write(row, int32_t(n));
        }
        deflate.Close();
    }
    const uint32_t sum = AdlerValue(adler);
    const uint8_t tail[4] = {uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8),
                             uint8_t(sum)};
    file.Write(tail, 4);
    return file.Position() - start;
}

uint64_t WriteJpeg(TDocumentFile& file, TPageRows& rows, int quality) {
    const uint64_t start = file.Position();
    plat::TJpegSettings settings;
    settings.width = rows.Width();
    settings.height = rows.Height();
    settings.input = plat::TJpegInput::Rgb;
    settings.quality = quality;
    settings.grey = rows.Kind() == TPageKind::Grey;
    // The compressor takes colour rows; a grey row goes in as equal red, green
    // and blue, which its conversion to one component gives back exactly.
    std::vector<uint8_t> rgb(settings.grey ? 3 * size_t(rows.Width()) : 0);
    plat::CompressJpeg(
        settings,
        [&](int32_t y) {
            const uint8_t* row = rows.Row(y);
            if (!settings.grey) return row;
            for (size_t x = 0, n = size_t(rows.Width()); x < n; ++x)
                rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = row[x];
            return static_cast<const uint8_t*>(rgb.data());
        },
        [&](const uint8_t* data, size_t size) { file.Write(data, size); });
    return file.Position() - start;
}

} // namespace kv

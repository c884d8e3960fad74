#include "app/LibraryPnmRead.h"

#include "platform/core/ChannelOrder.h"
#include "platform/core/PixelCodec.h"
#include "platform/qt/ImageImport.h"
#include "platform/qt/PnmReader.h"

namespace kv {

namespace {

class TLibraryRows : public IPnmRows {
public:
    void Start(int32_t width, int32_t height) override {
        picture = std::make_unique<TLinearBitmap>();
        picture->Allocate(width, height, plat::pf24bit);
    }
    void Row(int32_t y, const uint8_t* s, bool colour) override {
        uint8_t* d = picture->RowPointer(y);
        const int32_t w = picture->Width;
        if (colour)
            plat::SwapRedBlue24(s, w, d);
        else
            for (int32_t x = 0; x < w; ++x, ++s, d += 3)
                d[0] = d[1] = d[2] = *s;
    }
    std::unique_ptr<TLinearBitmap> picture;
};

} // namespace

std::unique_ptr<TLinearBitmap> ReadPnmAsLibraryPicture(const std::string& fileName) {
    if (plat::detail::ScreenDeviceBits() != 32) return nullptr;
    if (!LooksLikeBinaryPnm(ReadFileHead(fileName, 3))) return nullptr;
    TLibraryRows rows;
    if (!ReadBinaryPnmRows(fileName, rows)) return nullptr;
    return std::move(rows.picture);
}

} // namespace kv

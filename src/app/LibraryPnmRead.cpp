#include "app/LibraryPnmRead.h"

#include "gif/SaveGifFile.h"
#include "imagelib/BMPLoader.h"
#include "imagelib/JPEGLoader.h"
#include "platform/core/ChannelOrder.h"
#include "platform/core/PixelCodec.h"
#include "png/PNGLoader.h"
#include "readers/ImageImport.h"
#include "readers/PnmReader.h"
#include "writers/Bmp2Tiff.h"

#include <cstring>
#include <vector>

namespace kv {

namespace {

// A row of the file (R, G, B samples, or grey) as 24-bit B, G, R; grey as
// equal parts, which is the same in either channel order.
void RowToBgr(const uint8_t* s, int32_t width, bool colour, uint8_t* bgr) {
    if (colour) {
        plat::SwapRedBlue24(s, width, bgr);
        return;
    }
    for (int32_t x = 0; x < width; ++x, ++s, bgr += 3)
        bgr[0] = bgr[1] = bgr[2] = *s;
}

class TLibraryRows : public IPnmRows {
public:
    void Start(int32_t width, int32_t height) override {
        picture = std::make_unique<TLinearBitmap>();
        picture->Allocate(width, height, plat::pf24bit);
    }
    void Row(int32_t y, const uint8_t* s, bool colour) override {
        RowToBgr(s, picture->Width, colour, picture->RowPointer(y));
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

namespace {

// Whether B = G = R in every pixel of the file that rows has just opened,
// reading no further than the first pixel that says otherwise (in a colour
// picture, usually among the first few, which came with the header).
bool PnmIsGrey(const std::string& fileName, const TPnmRowReader& rows) {
    if (!rows.Colour) return true;
    const std::span<const uint8_t> head = rows.Head();
    for (size_t i = 0; i + 3 <= head.size(); i += 3)
        if (head[i] != head[i + 1] || head[i + 1] != head[i + 2]) return false;
    TPnmRowReader reader;
    if (!reader.Open(fileName)) return false;
    for (int32_t y = 0; y < reader.Height; ++y) {
        const uint8_t* s = reader.NextRow();
        for (int32_t x = 0; x < reader.Width; ++x, s += 3)
            if (s[0] != s[1] || s[1] != s[2]) return false;
    }
    return true;
}

// Opens fileName for a short road when the road applies: a binary PGM/PPM
// file with 8-bit samples (maximum 255) that holds all its rows, read where
// device-dependent bitmaps are 32-bit (elsewhere the general road rounds the
// colours). Other maximum values go the general road, which reads the whole
// picture before writing: a sample above the maximum is damage found only as
// it is read, and must not cut a written file short.
bool OpenForShortRoad(const std::string& fileName, TPnmRowReader& rows) {
    if (plat::detail::ScreenDeviceBits() != 32) return false;
    if (!LooksLikeBinaryPnm(ReadFileHead(fileName, 3))) return false;
    return rows.Open(fileName) && rows.MaxValue == 255 && rows.Complete();
}

} // namespace

bool SavePnmAsLibraryJpeg(const std::string& fileName, const std::string& written) {
    TJPEGLoader* jpeg = SaverOfType<TJPEGLoader>(written);
    if (!jpeg) return false;
    TPnmRowReader rows;
    if (!OpenForShortRoad(fileName, rows)) return false;
    const bool grey = PnmIsGrey(fileName, rows);

    if (rows.Colour) {
        // The file's R, G, B rows go to the compressor as they are.
        jpeg->SaveRowsToFile(
            written, rows.Width, rows.Height, grey, [&](int32_t) { return rows.NextRow(); },
            plat::TJpegInput::Rgb);
        return true;
    }
    std::vector<uint8_t> bgr(size_t(rows.Width) * 3);
    const auto nextRow = [&](int32_t) {
        RowToBgr(rows.NextRow(), rows.Width, false, bgr.data());
        return static_cast<const uint8_t*>(bgr.data());
    };
    jpeg->SaveRowsToFile(written, rows.Width, rows.Height, grey, nextRow);
    return true;
}

bool SavePnmAsLibraryBmp(const std::string& fileName, const std::string& written) {
    TBMPLoader* bmp = SaverOfType<TBMPLoader>(written);
    if (!bmp) return false;
    TPnmRowReader rows;
    if (!OpenForShortRoad(fileName, rows)) return false;
    ReplaceFileWith(written, [&](TBaseStream& file) {
        bmp->SaveBgrRows(file, rows.Width, rows.Height, [&](int32_t y, uint8_t* bgr) {
            RowToBgr(rows.RowAt(y), rows.Width, rows.Colour, bgr);
        });
    });
    return true;
}

bool SavePnmAsLibraryPng(const std::string& fileName, const std::string& written) {
    TPNGLoader* png = SaverOfType<TPNGLoader>(written);
    if (!png) return false;
    TPnmRowReader rows;
    if (!OpenForShortRoad(fileName, rows)) return false;
    ReplaceFileWith(written, [&](TBaseStream& file) {
        png->SaveRgbRows(file, ExtractUpperExt(written), rows.Width, rows.Height,
                         [&](int32_t, uint8_t* rgb) {
                             const uint8_t* s = rows.NextRow();
                             if (rows.Colour)
                                 std::memcpy(rgb, s, size_t(rows.Width) * 3);
                             else
                                 RowToBgr(s, rows.Width, false, rgb); // grey: the order is moot
                         });
    });
    return true;
}

bool SavePnmAsTiff(const std::string& fileName, const std::string& written) {
    TPnmRowReader rows;
    if (!OpenForShortRoad(fileName, rows)) return false;
    SaveTiffRows(written, rows.Width, rows.Height, [&](int32_t, uint8_t* rgb) {
        const uint8_t* s = rows.NextRow();
        if (rows.Colour)
            std::memcpy(rgb, s, size_t(rows.Width) * 3); // the file's order is the TIFF's
        else
            RowToBgr(s, rows.Width, false, rgb);
    });
    return true;
}

bool SavePnmAsGif(const std::string& fileName, const std::string& written,
                  TReductionMethod reduction, TDitherMethod dither) {
    if (reduction == rdNone) return false;
    TPnmRowReader rows;
    if (!OpenForShortRoad(fileName, rows)) return false;
    const int32_t width = rows.Width, height = rows.Height;
    const bool colour = rows.Colour;
    std::vector<uint8_t> bgr(size_t(width) * 3);
    int32_t next = 0;
    const TBgrRows bgrRows = [&](int32_t y) {
        if (y != next) {
            // The palette's pass is over: the rows again from the top, from
            // the same file as it was.
            if (y != 0 || !rows.Open(fileName) || !rows.Complete() || rows.Width != width ||
                rows.Height != height || rows.Colour != colour)
                RefuseImage(fileName, "the file changed while it was read");
            next = 0;
        }
        RowToBgr(rows.NextRow(), width, colour, bgr.data());
        ++next;
        return static_cast<const uint8_t*>(bgr.data());
    };
    SaveGifRows(width, height, bgrRows, written, reduction, dither);
    return true;
}

std::unique_ptr<plat::TBitmap> ReadPnmAs24BitBitmap(const std::string& fileName) {
    TPnmRowReader rows;
    if (!OpenForShortRoad(fileName, rows)) return nullptr;
    auto bitmap = std::make_unique<plat::TBitmap>();
    bitmap->SetPixelFormat(plat::pf24bit);
    bitmap->SetSize(rows.Width, rows.Height);
    for (int32_t y = 0; y < rows.Height; ++y)
        RowToBgr(rows.NextRow(), rows.Width, rows.Colour, bitmap->ScanLine(y));
    return bitmap;
}

} // namespace kv

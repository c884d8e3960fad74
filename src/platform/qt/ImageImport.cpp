/*
 * Reads a picture file through QImageReader into a platform bitmap whose form follows the decoded
 * image's format. Monochrome images keep their bits and palette. Indexed 8-bit images are packed
 * back to 4 bits when the file's own header says 4 bits. Every other format is converted to 32-bit
 * RGB and written row by row into a device-dependent bitmap.
 */
#include "platform/qt/ImageImport.h"

#include "platform/core/Exceptions.h"

#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace kv {

namespace {
// Qt widens 4-bit pictures to 8-bit indexed images; the file's own header says
// whether the picture was 4-bit (PNG IHDR bit depth, BMP bits per pixel).
int StoredIndexedDepth(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    unsigned char head[32] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // Both checks below read bytes up to offset 29, so a shorter file yields 0, which callers
    // treat as not 4-bit.
    if (in.gcount() < 30) return 0;
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(head, pngSignature, 8) == 0 && head[25] == 3) return head[24];
    if (head[0] == 'B' && head[1] == 'M') return head[28] | (head[29] << 8);
    return 0;
}

void CopyPalette(const QImage& image, plat::TBitmap& bitmap) {
    const auto table = image.colorTable();
    std::vector<plat::TPaletteEntry> entries;
    for (QRgb c : table)
        entries.push_back(
            plat::TPaletteEntry{uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c)), 0});
    // An image without a colour table leaves the bitmap's palette untouched.
    if (entries.empty()) return;
    plat::HPALETTE palette = plat::CreatePalette(entries.data(), int(entries.size()));
    bitmap.SetPalette(palette);
    plat::DeleteObject(palette);
}
} // namespace

std::unique_ptr<plat::TBitmap> ReadImageFile(const std::string& fileName) {
    QImageReader reader(QString::fromStdString(fileName));
    // Pixels come as stored, with no orientation from the file's metadata applied.
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        throw plat::Exception("Cannot read image \"" + fileName +
                              "\": " + reader.errorString().toStdString());
    auto bitmap = std::make_unique<plat::TBitmap>();
    const int32_t w = image.width(), h = image.height();

    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
        image = image.convertToFormat(QImage::Format_Mono);
        bitmap->SetPixelFormat(plat::pf1bit);
        CopyPalette(image, *bitmap);
        bitmap->SetSize(w, h);
        // Bytes per packed row, e.g. a width of 10 gives 2, so padding in Qt's rows is not copied.
        const int bytes = (w + 7) / 8;
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(bitmap->ScanLine(y), image.constScanLine(y), size_t(bytes));
        return bitmap;
    }
    if (image.format() == QImage::Format_Indexed8) {
        // A 4-bit header with more than 16 colours keeps the 8-bit form, since 4 bits cannot index
        // them.
        const bool fourBit = StoredIndexedDepth(fileName) == 4 && image.colorCount() <= 16;
        bitmap->SetPixelFormat(fourBit ? plat::pf4bit : plat::pf8bit);
        CopyPalette(image, *bitmap);
        bitmap->SetSize(w, h);
        for (int32_t y = 0; y < h; ++y) {
            const uchar* s = image.constScanLine(y);
            uint8_t* d = bitmap->ScanLine(y);
            if (fourBit) {
                // The nibbles are ORed in below, so the row must start cleared; e.g. a width of 5
                // needs 3 bytes.
                std::memset(d, 0, size_t((w + 1) / 2));
                for (int32_t x = 0; x < w; ++x)
                    d[x / 2] |= uint8_t((s[x] & 15) << (x % 2 ? 0 : 4));
            } else {
                std::memcpy(d, s, size_t(w));
            }
        }
        return bitmap;
    }
    // Everything else arrives as a capture does: a device-dependent bitmap.
    image = image.convertToFormat(QImage::Format_RGB32); // B, G, R, x in memory
    bitmap->SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
        bitmap->WriteBGRX(0, y, w, 1, image.constScanLine(y));
    return bitmap;
}

} // namespace kv

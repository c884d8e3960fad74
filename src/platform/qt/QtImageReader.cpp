#include "platform/qt/QtImageReader.h"

#include "platform/core/Exceptions.h"
#include "platform/qt/ImageImport.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cstring>
#include <fstream>
#include <iterator>

namespace kv {

namespace {

// Qt widens 4-bit pictures to 8-bit indexed images; the file's own header says
// whether the picture was 4-bit (PNG IHDR bit depth, BMP bits per pixel).
int StoredIndexedDepth(const std::string& fileName) {
    const std::vector<uint8_t> head = ReadFileHead(fileName, 32);
    if (head.size() < 30) return 0;
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(head.data(), pngSignature, 8) == 0 && head[25] == 3) return head[24];
    if (head[0] == 'B' && head[1] == 'M') return head[28] | (head[29] << 8);
    return 0;
}

void SetPaletteEntries(plat::TBitmap& bitmap, const std::vector<plat::TPaletteEntry>& entries) {
    if (!entries.empty()) bitmap.SetPaletteColors(entries);
}

void CopyPalette(const QImage& image, plat::TBitmap& bitmap) {
    std::vector<plat::TPaletteEntry> entries;
    for (QRgb c : image.colorTable())
        entries.push_back(
            plat::TPaletteEntry{uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c)), 0});
    SetPaletteEntries(bitmap, entries);
}

// ---- Everything else, through Qt's readers

// Qt's readers hand back what they could decode of a cut file (the rest grey
// or transparent) and call it success. A decoder that asks for bytes after
// the end of the file has not found its picture's end there, so the file is
// cut short; that is what this file notices. Reads are unbuffered, so that
// every request reaches it as the decoder made it (Qt's JPEG reader, behind a
// read buffer, asks for more after the end of a whole file), except for
// Windows bitmaps: Qt reads their run-length codes byte by byte, and its read
// buffer asks past the end there only when the decoder does.
class TEndWatchFile : public QFile {
public:
    using QFile::QFile;
    bool ReadPastEnd() const { return readPastEnd_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = QFile::readData(data, maxSize);
        if (n == 0 && maxSize > 0) readPastEnd_ = true;
        return n;
    }

private:
    bool readPastEnd_ = false;
};

// Formats whose decoders stop at the picture's end, so that a request past
// the end of a file means it was cut short. Text formats read on to the end
// of the file whole or cut and are taken as Qt reads them.
bool EndMeansCut(const QByteArray& format, const std::vector<uint8_t>& head) {
    if (format == "png" || format == "jpeg" || format == "jpg" || format == "bmp") return true;
    if (format == "pbm" || format == "pgm" || format == "ppm")
        return head.size() >= 2 && head[0] == 'P' && head[1] >= '4' && head[1] <= '6';
    return false;
}

// GIF decoders read on after the picture to the next block, so reaching the
// end of the file says nothing; the file's own structure does. The first
// picture is complete when its data sub-blocks end with their terminator
// inside the file and its codes give at least one index per pixel.
bool GifPictureComplete(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    const std::vector<uint8_t> d{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
    const auto u16 = [&](size_t p) { return unsigned(d[p] | d[p + 1] << 8); };
    if (d.size() < 13) return false;
    size_t p = 13;
    if (d[10] & 0x80) p += size_t(3) << ((d[10] & 7) + 1);
    const auto skipSubBlocks = [&](std::vector<uint8_t>* data) {
        while (p < d.size()) {
            const size_t n = d[p++];
            if (n == 0) return true;
            if (d.size() - p < n) return false;
            if (data) data->insert(data->end(), d.begin() + long(p), d.begin() + long(p + n));
            p += n;
        }
        return false;
    };
    while (p < d.size()) {
        const uint8_t block = d[p++];
        if (block == 0x21) { // extension: label, then sub-blocks
            if (++p > d.size() || !skipSubBlocks(nullptr)) return false;
            continue;
        }
        if (block != 0x2C || d.size() - p < 10) return false;
        const uint64_t pixels = uint64_t(u16(p + 4)) * u16(p + 6);
        const uint8_t flags = d[p + 8];
        p += 9;
        if (flags & 0x80) p += size_t(3) << ((flags & 7) + 1);
        if (p >= d.size()) return false;
        const int minCodeSize = d[p++];
        std::vector<uint8_t> codes;
        if (minCodeSize < 1 || minCodeSize > 11 || !skipSubBlocks(&codes)) return false;

        // Only the lengths of the strings matter for counting pixels.
        const int clear = 1 << minCodeSize, end = clear + 1;
        std::vector<uint32_t> length(4096, 1);
        int next = end + 1, size = minCodeSize + 1, previous = -1;
        uint64_t count = 0;
        uint32_t bits = 0;
        int held = 0;
        for (uint8_t byte : codes) {
            bits |= uint32_t(byte) << held;
            held += 8;
            while (held >= size) {
                const int code = int(bits & ((1u << size) - 1));
                bits >>= size;
                held -= size;
                if (code == clear) {
                    next = end + 1;
                    size = minCodeSize + 1;
                    previous = -1;
                    continue;
                }
                if (code == end) return count >= pixels;
                uint32_t n;
                if (previous < 0) {
                    if (code >= clear) return false;
                    n = 1;
                } else if (code < next) {
                    n = length[size_t(code)];
                } else if (code == next) {
                    n = length[size_t(previous)] + 1;
                } else {
                    return false;
                }
                if (previous >= 0 && next < 4096) {
                    length[size_t(next++)] = length[size_t(previous)] + 1;
                    if (next == (1 << size) && size < 12) ++size;
                }
                count += n;
                previous = code;
            }
        }
        return count >= pixels;
    }
    return false;
}

std::unique_ptr<plat::TBitmap> FromQImage(QImage image, const std::string& fileName) {
    auto bitmap = std::make_unique<plat::TBitmap>();
    const int32_t w = image.width(), h = image.height();

    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
        image = image.convertToFormat(QImage::Format_Mono);
        bitmap->SetPixelFormat(plat::pf1bit);
        CopyPalette(image, *bitmap);
        bitmap->SetSize(w, h);
        const int bytes = (w + 7) / 8;
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(bitmap->ScanLine(y), image.constScanLine(y), size_t(bytes));
        return bitmap;
    }
    if (image.format() == QImage::Format_Indexed8) {
        const bool fourBit = StoredIndexedDepth(fileName) == 4 && image.colorCount() <= 16;
        bitmap->SetPixelFormat(fourBit ? plat::pf4bit : plat::pf8bit);
        CopyPalette(image, *bitmap);
        bitmap->SetSize(w, h);
        for (int32_t y = 0; y < h; ++y) {
            const uchar* s = image.constScanLine(y);
            uint8_t* d = bitmap->ScanLine(y);
            if (fourBit) {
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
    if (image.isNull()) RefuseTooLargeImage(fileName, w, h);
    bitmap->SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
        bitmap->WriteBGRX(0, y, w, 1, image.constScanLine(y));
    return bitmap;
}

} // namespace

std::unique_ptr<plat::TBitmap> ReadImageWithQt(const std::string& fileName) {
    const std::vector<uint8_t> head = ReadFileHead(fileName, 70);
    QImageReader::setAllocationLimit(int(PictureByteLimit() >> 20));
    TEndWatchFile file(QString::fromStdString(fileName));
    const bool bitmapFile = head.size() >= 2 && head[0] == 'B' && head[1] == 'M';
    if (!file.open(bitmapFile ? QIODevice::ReadOnly : QIODevice::ReadOnly | QIODevice::Unbuffered))
        RefuseImage(fileName, file.errorString().toStdString());
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    const QByteArray format = reader.format(); // asked before reading: afterwards it is empty
    if (size.isValid() && !PictureFitsInMemory(size.width(), size.height()))
        RefuseTooLargeImage(fileName, size.width(), size.height());
    QImage image = reader.read();
    if (image.isNull()) {
        // Qt refuses pictures over its allocation limit with a generic text;
        // its widest decoded form takes 8 bytes per pixel.
        if (size.isValid() && !PictureFitsInMemory(size.width(), size.height(), 8))
            RefuseTooLargeImage(fileName, size.width(), size.height());
        if (reader.error() == QImageReader::InvalidDataError) RefuseDamagedImage(fileName);
        RefuseImage(fileName, reader.errorString().toStdString());
    }
    if (file.ReadPastEnd() && EndMeansCut(format, head)) RefuseDamagedImage(fileName);
    if (format == "gif" && !GifPictureComplete(fileName)) RefuseDamagedImage(fileName);
    return FromQImage(std::move(image), fileName);
}

} // namespace kv

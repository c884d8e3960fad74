#include "readers/qt/QtImageReader.h"

#include "platform/core/Exceptions.h"
#include "readers/ImageImport.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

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

// ---- What a decoder left unset

// A run-length coded Windows bitmap sets at most 255 pixels with each pair of
// bytes, so a file with fewer pairs than its size needs cannot set them all;
// it is refused before Qt allocates its picture (a 100-byte file claiming
// 100000 rows). True for every other bitmap.
bool RunLengthBitmapCanHold(const std::string& fileName, const std::vector<uint8_t>& head) {
    if (head.size() < 34) return true;
    const auto u32 = [&](size_t p) {
        return uint32_t(head[p]) | uint32_t(head[p + 1]) << 8 | uint32_t(head[p + 2]) << 16 |
               uint32_t(head[p + 3]) << 24;
    };
    const uint32_t compression = u32(30);
    if (u32(14) < 40 || (compression != 1 && compression != 2)) return true;
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) return true;
    const int64_t data = int64_t(st.st_size) - int64_t(u32(10));
    const int64_t width = int32_t(u32(18)), height = int32_t(u32(22));
    const int64_t pixels = width * (height < 0 ? -height : height);
    return data > 0 && pixels <= data / 2 * 255;
}

// Formats whose decoders write every pixel of the picture they hand back or
// fail: libpng and libjpeg fill what a damaged stream lacks, and the GIF
// check above counts the codes. Every other decoder is checked by decoding
// twice.
bool SetsEveryPixel(const QByteArray& format) {
    return format == "png" || format == "jpeg" || format == "jpg" || format == "gif";
}

// An X bitmap's data: at least one byte for every 8 pixels of every row,
// written as hexadecimal numbers between braces (X10's 16-bit numbers count
// two bytes), and the closing brace. Qt's reader fills what is missing and
// calls it success.
bool XbmPictureComplete(const std::string& fileName, int width, int height) {
    std::ifstream in(fileName, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    size_t p = text.find('{');
    if (p == std::string::npos) return false;
    const int64_t needed = int64_t((width + 7) / 8) * height;
    int64_t bytes = 0;
    for (++p; p < text.size() && text[p] != '}'; ++p) {
        if (text[p] != '0' || p + 1 >= text.size() || (text[p + 1] != 'x' && text[p + 1] != 'X'))
            continue;
        size_t digits = 0;
        for (p += 2; p < text.size() && std::isxdigit(static_cast<unsigned char>(text[p])); ++p)
            ++digits;
        bytes += int64_t(digits + 1) / 2;
        if (p < text.size() && text[p] == '}') break;
    }
    return p < text.size() && text[p] == '}' && bytes >= needed;
}

// Qt's JPEG reader reports libjpeg's warnings as log messages and hands the
// picture back: where the coded data ends before the picture does (a marker
// or the file's end comes first) or cannot be decoded, libjpeg makes up the
// rest. While a decoder runs, such a message marks the file as damaged
// instead of reaching the user; all others pass on.
class TDecoderWarnings {
public:
    TDecoderWarnings() : previous_(qInstallMessageHandler(Handle)) { active_ = this; }
    ~TDecoderWarnings() {
        qInstallMessageHandler(previous_);
        active_ = nullptr;
    }
    TDecoderWarnings(const TDecoderWarnings&) = delete;
    TDecoderWarnings& operator=(const TDecoderWarnings&) = delete;
    bool DataMissing() const { return dataMissing_; }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        TDecoderWarnings* self = active_;
        const bool jpeg =
            context.category && std::strcmp(context.category, "qt.gui.imageio.jpeg") == 0;
        if (self && jpeg &&
            (text.contains("premature end", Qt::CaseInsensitive) ||
             text.contains("bad Huffman code") || text.contains("bad arithmetic code"))) {
            self->dataMissing_ = true;
            return;
        }
        if (self && self->previous_) self->previous_(type, context, text);
    }
    static inline TDecoderWarnings* active_ = nullptr;
    QtMessageHandler previous_;
    bool dataMissing_ = false;
};

struct TDecoded {
    QImage image;
    QSize size;        // as the reader announced it before reading
    QByteArray format; // asked before reading: afterwards it is empty
    bool readPastEnd = false;
    bool dataMissing = false; // the decoder said so in a warning
    QImageReader::ImageReaderError error = QImageReader::UnknownError;
    std::string errorText;
};

// One decoding of the file. Where the decoder fills a picture it is given
// (Qt's do when its size and format are those announced), that picture
// starts as fill bytes, so what the decoder never set is fill, not whatever
// memory held before.
TDecoded Decode(const std::string& fileName, bool bitmapFile, uint8_t fill) {
    TDecoded d;
    TEndWatchFile file(QString::fromStdString(fileName));
    if (!file.open(bitmapFile ? QIODevice::ReadOnly : QIODevice::ReadOnly | QIODevice::Unbuffered))
        RefuseImage(fileName, file.errorString().toStdString());
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    d.size = reader.size();
    d.format = reader.format();
    if (d.size.isValid() && !PictureFitsInMemory(d.size.width(), d.size.height()))
        RefuseTooLargeImage(fileName, d.size.width(), d.size.height());
    const QImage::Format imageFormat = reader.imageFormat();
    if (d.size.isValid() && imageFormat != QImage::Format_Invalid) {
        d.image = QImage(d.size, imageFormat);
        if (!d.image.isNull()) std::memset(d.image.bits(), fill, size_t(d.image.sizeInBytes()));
    }
    const TDecoderWarnings warnings;
    if (!reader.read(&d.image)) {
        d.image = QImage();
        d.error = reader.error();
        d.errorText = reader.errorString().toStdString();
    }
    d.dataMissing = warnings.DataMissing();
    d.readPastEnd = file.ReadPastEnd();
    return d;
}

// Whether two decodings hold the same pixels (the bits after a row's last
// pixel aside).
bool SamePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return false;
    const int64_t bits = int64_t(a.width()) * a.depth();
    const size_t whole = size_t(bits / 8);
    const int rest = int(bits % 8);
    // The pixels in a row's last byte: its high bits, but in the one format
    // that fills bytes from the low bit.
    const uint8_t restMask =
        a.format() == QImage::Format_MonoLSB ? uint8_t((1u << rest) - 1) : uint8_t(0xFF00 >> rest);
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        if (std::memcmp(p, q, whole) != 0) return false;
        if (rest != 0 && ((p[whole] ^ q[whole]) & restMask) != 0) return false;
    }
    return true;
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
        // The bits after the last pixel are no pixel's: they stay clear.
        const uint8_t lastMask = uint8_t(0xFF00 >> (w % 8 == 0 ? 8 : w % 8));
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* d = bitmap->ScanLine(y);
            std::memcpy(d, image.constScanLine(y), size_t(bytes));
            if (bytes > 0) d[bytes - 1] &= lastMask;
        }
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
    RefuseUnlessPictureFile(fileName);
    const std::vector<uint8_t> head = ReadFileHead(fileName, 70);
    QImageReader::setAllocationLimit(int(PictureByteLimit() >> 20));
    const bool bitmapFile = head.size() >= 2 && head[0] == 'B' && head[1] == 'M';
    if (bitmapFile && !RunLengthBitmapCanHold(fileName, head)) RefuseDamagedImage(fileName);
    const TDecoded first = Decode(fileName, bitmapFile, 0x00);
    const QSize size = first.size;
    const QByteArray& format = first.format;
    QImage image = first.image;
    if (image.isNull()) {
        // Qt refuses pictures over its allocation limit with a generic text;
        // its widest decoded form takes 8 bytes per pixel.
        if (size.isValid() && !PictureFitsInMemory(size.width(), size.height(), 8))
            RefuseTooLargeImage(fileName, size.width(), size.height());
        if (first.error == QImageReader::InvalidDataError) RefuseDamagedImage(fileName);
        RefuseImage(fileName, first.errorText);
    }
    // A decoder that hands back another size than it announced has not read
    // the picture the file describes.
    if (size.isValid() && image.size() != size) RefuseDamagedImage(fileName);
    if (first.readPastEnd && EndMeansCut(format, head)) RefuseDamagedImage(fileName);
    if (first.dataMissing) RefuseDamagedImage(fileName);
    if (format == "gif" && !GifPictureComplete(fileName)) RefuseDamagedImage(fileName);
    if (format == "xbm" && !XbmPictureComplete(fileName, image.width(), image.height()))
        RefuseDamagedImage(fileName);
    if (!SetsEveryPixel(format)) {
        // Decoded again into a target filled with the other pattern: a pixel
        // that differs is one the decoder never set.
        const TDecoded second = Decode(fileName, bitmapFile, 0xFF);
        if (!SamePixels(image, second.image)) RefuseDamagedImage(fileName);
    }
    return FromQImage(std::move(image), fileName);
}

} // namespace kv

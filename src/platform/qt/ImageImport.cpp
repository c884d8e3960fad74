#include "platform/qt/ImageImport.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Stream.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

[[noreturn]] void Refuse(const std::string& fileName, const std::string& reason) {
    throw plat::Exception("Cannot read image \"" + fileName + "\": " + reason);
}

[[noreturn]] void RefuseDamaged(const std::string& fileName) {
    Refuse(fileName, "the file is damaged or truncated");
}

// The most bytes one decoded picture may take. Qt's own default (128 MB)
// refuses any picture over about 33 megapixels; a share of the machine's
// memory is what can really be afforded, as the picture is held two or three
// times over while it is converted and saved. Our bitmaps count bytes in 32
// bits, which caps it too.
int64_t PictureByteLimit() {
    constexpr int64_t MiB = 1 << 20;
    constexpr int64_t Floor = 128 * MiB, Ceiling = 2047 * MiB;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return Floor;
    return std::clamp(int64_t(pages) * pageSize / 4, Floor, Ceiling);
}

[[noreturn]] void RefuseTooLarge(const std::string& fileName, int64_t width, int64_t height) {
    Refuse(fileName, "the picture is too large to read (" + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels; this computer's memory allows " +
                         std::to_string(PictureByteLimit() >> 20) + " MB per picture)");
}

// 4 bytes per pixel: what the picture takes as a screen-format bitmap.
bool FitsInMemory(int64_t width, int64_t height, int bytesPerPixel = 4) {
    return width <= 0 || height <= 0 || width * height <= PictureByteLimit() / bytesPerPixel;
}

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::vector<uint8_t> FileHead(const std::string& fileName, size_t count) {
    std::ifstream in(fileName, std::ios::binary);
    std::vector<uint8_t> head(count);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(count));
    head.resize(size_t(in.gcount()));
    return head;
}

// Qt widens 4-bit pictures to 8-bit indexed images; the file's own header says
// whether the picture was 4-bit (PNG IHDR bit depth, BMP bits per pixel).
int StoredIndexedDepth(const std::string& fileName) {
    const std::vector<uint8_t> head = FileHead(fileName, 32);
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

// ---- Windows bitmap files, through our own validating reader

// Layouts our reader does not take but Qt's does: OS/2 headers, run-length
// coding, and 16/32 bits with masks other than the standard ones. Every other
// file goes to our reader, which refuses what is damaged or cut short.
bool LeftToQt(const std::vector<uint8_t>& head) {
    if (head.size() < 14 + 40) return head.size() >= 18 && U32(&head[14]) == 12;
    const uint32_t offBits = U32(&head[10]);
    const uint32_t headerSize = U32(&head[14]);
    if (headerSize == 12 || headerSize == 64) return true;
    const int bits = head[28] | head[29] << 8;
    const uint32_t compression = U32(&head[30]);
    if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) return true;
    // Masks follow a 40-byte header (before the pixels) or sit in a longer one.
    if (compression != 3 || (headerSize == 40 && offBits < 14 + 40 + 12)) return false;
    if (head.size() < 14 + 40 + 12 || (bits != 16 && bits != 32)) return false;
    const uint32_t red = U32(&head[54]), green = U32(&head[58]), blue = U32(&head[62]);
    const bool alpha = headerSize >= 56 && head.size() >= 70 && U32(&head[66]) != 0;
    if (bits == 16)
        return !(red == 0xF800 && green == 0x07E0 && blue == 0x001F) &&
               !(red == 0x7C00 && green == 0x03E0 && blue == 0x001F);
    return alpha || red != 0xFF0000 || green != 0x00FF00 || blue != 0x0000FF;
}

int Gray(const plat::TPaletteEntry& c) {
    return (c.peRed * 11 + c.peGreen * 16 + c.peBlue * 5) / 32;
}

// The picture as Qt's reader handed it on: indexed pictures keep their depth
// and palette, all others become a screen-format bitmap, with 5- and 6-bit
// components widened by shifting (as Qt does), so outputs do not depend on
// which reader read the file.
std::unique_ptr<plat::TBitmap> FromFileBitmap(const plat::TBitmap& dib) {
    auto bitmap = std::make_unique<plat::TBitmap>();
    const int32_t w = dib.Width(), h = dib.Height();
    const plat::TPixelFormat pf = dib.PixelFormat();
    if (pf == plat::pf1bit || pf == plat::pf4bit || pf == plat::pf8bit) {
        std::vector<plat::TPaletteEntry> colours;
        if (dib.Palette() != nullptr) colours = dib.Palette()->entries;
        // Qt hands two-colour pictures over with the lighter colour first and
        // the bits inverted to match.
        const bool swap =
            pf == plat::pf1bit && colours.size() == 2 && Gray(colours[0]) < Gray(colours[1]);
        if (swap) std::swap(colours[0], colours[1]);
        bitmap->SetPixelFormat(pf);
        SetPaletteEntries(*bitmap, colours);
        bitmap->SetSize(w, h);
        const size_t bytes = pf == plat::pf1bit   ? size_t(w + 7) / 8
                             : pf == plat::pf4bit ? size_t(w + 1) / 2
                                                  : size_t(w);
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* d = bitmap->ScanLine(y);
            std::memcpy(d, dib.ScanLine(y), bytes);
            if (swap)
                for (size_t i = 0; i < bytes; ++i)
                    d[i] = uint8_t(~d[i]);
            if (pf == plat::pf4bit && w % 2 != 0) d[bytes - 1] &= 0xF0; // no stray right pixel
        }
        return bitmap;
    }
    bitmap->SetSize(w, h);
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = dib.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &row[size_t(x) * 4];
            if (pf == plat::pf15bit || pf == plat::pf16bit) {
                const unsigned v = s[x * 2] | s[x * 2 + 1] << 8;
                const bool six = pf == plat::pf16bit;
                p[0] = uint8_t((v & 0x1F) << 3);
                p[1] = uint8_t(six ? (v >> 5 & 0x3F) << 2 : (v >> 5 & 0x1F) << 3);
                p[2] = uint8_t(six ? (v >> 11 & 0x1F) << 3 : (v >> 10 & 0x1F) << 3);
            } else {
                const int n = pf == plat::pf24bit ? 3 : 4;
                std::memcpy(p, s + size_t(x) * n, 3);
            }
            p[3] = 0xFF;
        }
        bitmap->WriteBGRX(0, y, w, 1, row.data());
    }
    return bitmap;
}

std::unique_ptr<plat::TBitmap> ReadBmpFile(const std::string& fileName,
                                           const std::vector<uint8_t>& head) {
    if (head.size() >= 26) {
        const int64_t w = int32_t(U32(&head[18])), h = int32_t(U32(&head[22]));
        if (!FitsInMemory(w, h < 0 ? -h : h)) RefuseTooLarge(fileName, w, h < 0 ? -h : h);
    }
    plat::TBitmap dib;
    try {
        plat::TFileStream file(fileName, plat::fmOpenRead);
        dib.LoadFromStream(file);
    } catch (const plat::EInvalidGraphic&) {
        RefuseDamaged(fileName);
    }
    return FromFileBitmap(dib);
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
    if (image.isNull()) RefuseTooLarge(fileName, w, h);
    bitmap->SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
        bitmap->WriteBGRX(0, y, w, 1, image.constScanLine(y));
    return bitmap;
}

std::unique_ptr<plat::TBitmap> ReadWithQt(const std::string& fileName,
                                          const std::vector<uint8_t>& head) {
    QImageReader::setAllocationLimit(int(PictureByteLimit() >> 20));
    TEndWatchFile file(QString::fromStdString(fileName));
    const bool bitmapFile = head.size() >= 2 && head[0] == 'B' && head[1] == 'M';
    if (!file.open(bitmapFile ? QIODevice::ReadOnly : QIODevice::ReadOnly | QIODevice::Unbuffered))
        Refuse(fileName, file.errorString().toStdString());
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    const QByteArray format = reader.format(); // asked before reading: afterwards it is empty
    if (size.isValid() && !FitsInMemory(size.width(), size.height()))
        RefuseTooLarge(fileName, size.width(), size.height());
    QImage image = reader.read();
    if (image.isNull()) {
        // Qt refuses pictures over its allocation limit with a generic text;
        // its widest decoded form takes 8 bytes per pixel.
        if (size.isValid() && !FitsInMemory(size.width(), size.height(), 8))
            RefuseTooLarge(fileName, size.width(), size.height());
        if (reader.error() == QImageReader::InvalidDataError) RefuseDamaged(fileName);
        Refuse(fileName, reader.errorString().toStdString());
    }
    if (file.ReadPastEnd() && EndMeansCut(format, head)) RefuseDamaged(fileName);
    if (format == "gif" && !GifPictureComplete(fileName)) RefuseDamaged(fileName);
    return FromQImage(std::move(image), fileName);
}

} // namespace

std::unique_ptr<plat::TBitmap> ReadImageFile(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        Refuse(fileName, "it is a folder, not a picture file");
    const std::vector<uint8_t> head = FileHead(fileName, 70);
    if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M' && !LeftToQt(head))
        return ReadBmpFile(fileName, head);
    return ReadWithQt(fileName, head);
}

} // namespace kv

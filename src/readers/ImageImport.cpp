#include "readers/ImageImport.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Stream.h"
#include "readers/PnmReader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

[[noreturn]] void RefuseImage(const std::string& fileName, const std::string& reason) {
    throw plat::Exception("Cannot read image \"" + fileName + "\": " + reason);
}

[[noreturn]] void RefuseDamagedImage(const std::string& fileName) {
    RefuseImage(fileName, "the file is damaged or truncated");
}

std::string NotAPictureFileReason(unsigned mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "it is a folder, not a picture file";
    if (S_ISFIFO(mode)) return "it is a pipe (FIFO), not a picture file";
    if (S_ISSOCK(mode)) return "it is a socket, not a picture file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a picture file";
    return "it is not a regular file";
}

void RefuseUnlessPictureFile(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) return;
    if (const std::string reason = NotAPictureFileReason(st.st_mode); !reason.empty())
        RefuseImage(fileName, reason);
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

[[noreturn]] void RefuseTooLargeImage(const std::string& fileName, int64_t width, int64_t height) {
    RefuseImage(fileName, "the picture is too large to read (" + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels; this computer's memory allows " +
                              std::to_string(PictureByteLimit() >> 20) + " MB per picture)");
}

// 4 bytes per pixel: what the picture takes as a screen-format bitmap.
bool PictureFitsInMemory(int64_t width, int64_t height, int bytesPerPixel) {
    return width <= 0 || height <= 0 || width * height <= PictureByteLimit() / bytesPerPixel;
}

std::vector<uint8_t> ReadFileHead(const std::string& fileName, size_t count) {
    std::ifstream in(fileName, std::ios::binary);
    std::vector<uint8_t> head(count);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(count));
    head.resize(size_t(in.gcount()));
    return head;
}

namespace {

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void SetPaletteEntries(plat::TBitmap& bitmap, const std::vector<plat::TPaletteEntry>& entries) {
    if (!entries.empty()) bitmap.SetPaletteColors(entries);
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
std::unique_ptr<plat::TBitmap> FromFileBitmap(plat::TBitmap& dib) {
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
        // The rows are the file's, taken over rather than copied (an 8000 ×
        // 8000 two-colour picture is 8 MB); the bytes past each row's last
        // pixel byte are cleared, as a fresh bitmap holds them.
        bitmap->TakePixels(dib);
        const size_t bits = pf == plat::pf1bit ? 1 : pf == plat::pf4bit ? 4 : 8;
        const size_t bytes = (size_t(w) * bits + 7) / 8;
        const size_t stride = (size_t(w) * bits + 31) / 32 * 4;
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* d = bitmap->ScanLine(y);
            if (swap)
                for (size_t i = 0; i < bytes; ++i)
                    d[i] = uint8_t(~d[i]);
            if (pf == plat::pf4bit && w % 2 != 0) d[bytes - 1] &= 0xF0; // no stray right pixel
            std::memset(d + bytes, 0, stride - bytes);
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
        if (!PictureFitsInMemory(w, h < 0 ? -h : h))
            RefuseTooLargeImage(fileName, w, h < 0 ? -h : h);
    }
    plat::TBitmap dib;
    try {
        plat::TFileStream file(fileName, plat::fmOpenRead);
        dib.LoadFromStream(file);
    } catch (const plat::EInvalidGraphic&) {
        RefuseDamagedImage(fileName);
    }
    return FromFileBitmap(dib);
}

} // namespace

std::unique_ptr<plat::TBitmap> ReadImageFile(const std::string& fileName,
                                             const TImageReader& others) {
    RefuseUnlessPictureFile(fileName);
    const std::vector<uint8_t> head = ReadFileHead(fileName, 70);
    if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M' && !LeftToQt(head))
        return ReadBmpFile(fileName, head);
    if (LooksLikeBinaryPnm(head))
        if (auto picture = ReadBinaryPnm(fileName)) return picture;
    if (!others)
        RefuseImage(fileName, "this kind of picture is read by the desktop libraries, which "
                              "this program runs without");
    return others(fileName);
}

} // namespace kv

// The clipboard's picture travels as a packed device-independent bitmap, the
// form other programs exchange pictures in.
#include "platform/core/Clipboard.h"

#include "platform/core/Backends.h"
#include "platform/core/Bitmap.h"
#include "platform/core/CheckedSize.h"
#include "platform/core/Exceptions.h"

#include <cstring>
#include <memory>

namespace plat {

namespace {
// The deleter frees a block still owned when an exception unwinds; a block handed on with release
// is not freed.
struct TBlockFree {
    void operator()(TGlobalBlock* block) const { GlobalFree(block); }
};
using TBlock = std::unique_ptr<TGlobalBlock, TBlockFree>;

// Unlocks a block on every way out.
class TLocked {
public:
    // The block is locked as the object is built and unlocked when it goes out of scope; Bytes
    // gives the address the lock returned.
    explicit TLocked(HGLOBAL block) : block_(block), bytes_(GlobalLock(block)) {}
    ~TLocked() { GlobalUnlock(block_); }
    TLocked(const TLocked&) = delete;
    TLocked& operator=(const TLocked&) = delete;
    void* Bytes() const { return bytes_; }

private:
    HGLOBAL block_;
    void* bytes_;
};

// Closes the clipboard on every way out.
class TOpenClipboard {
public:
    // A failed Open throws from the constructor, so the destructor never runs for it, and Close is
    // only called after a successful Open.
    explicit TOpenClipboard(IClipboard& clipboard) : clipboard_(clipboard) {
        if (!clipboard_.Open()) throw Exception("Cannot open clipboard");
    }
    ~TOpenClipboard() { clipboard_.Close(); }
    TOpenClipboard(const TOpenClipboard&) = delete;
    TOpenClipboard& operator=(const TOpenClipboard&) = delete;

private:
    IClipboard& clipboard_;
};

[[noreturn]] void NotValid() {
    throw EInvalidGraphic("Bitmap image is not valid");
}
} // namespace

// The size is the header and colour table plus the pixel rows. GetDIB writes the header and table
// at the start of the block and the rows at offset infoSize.
HGLOBAL PackBitmapAsDib(const TBitmap& bitmap) {
    if (bitmap.Empty()) throw EInvalidGraphic("Bitmap is empty");
    int32_t infoSize = 0, imageSize = 0;
    GetDIBSizes(bitmap, infoSize, imageSize);
    // A total above INT32_MAX is reported as out of memory rather than allocated short.
    const auto total = CheckedAdd(infoSize, imageSize);
    if (!total) throw EOutOfMemory("Out of memory");
    TBlock block(GlobalAlloc(GHND, size_t(*total)));
    if (!block) throw EOutOfMemory("Out of memory");
    {
        // The lock's scope ends before release, so the block is unlocked when the caller takes it;
        // a GetDIB failure throws and TBlock frees it.
        TLocked locked(block.get());
        auto* bytes = static_cast<uint8_t*>(locked.Bytes());
        if (!GetDIB(bitmap, bitmap.Palette(), bytes, bytes + infoSize))
            throw EInvalidGraphic("Bitmap is empty");
    }
    return block.release();
}

void UnpackDibToBitmap(const void* dib, size_t size, TBitmap& bitmap) {
    // At least one full 40-byte header must be present before it is copied out.
    if (dib == nullptr || size < sizeof(BITMAPINFOHEADER)) NotValid();
    BITMAPINFOHEADER info;
    std::memcpy(&info, dib, sizeof info);
    // A negative height means the rows run top-down; INT32_MIN is refused because its negation
    // does not fit in 32 bits.
    if (info.biSize < sizeof info || info.biSize > size || info.biPlanes != 1 ||
        info.biWidth <= 0 || info.biHeight == 0 || info.biHeight == INT32_MIN)
        NotValid();
    const int bits = info.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) NotValid();
    // What follows the header: the colour table, or the three masks.
    size_t extra = 0;
    // Indexed pixels take a table of biClrUsed entries, or 2^bits entries when biClrUsed is 0: an
    // 8-bit DIB with 0 takes 256 entries, 1024 bytes. More than 2^bits entries are refused.
    if (bits <= 8) {
        if (info.biCompression != BI_RGB || info.biClrUsed > (1u << bits)) NotValid();
        extra = size_t(info.biClrUsed == 0 ? 1u << bits : info.biClrUsed) * 4;
    } else if (info.biCompression == BI_BITFIELDS) {
        if (bits == 24) NotValid();
        extra = 12;
    } else if (info.biCompression != BI_RGB) {
        NotValid();
    }
    const int32_t height = info.biHeight < 0 ? -info.biHeight : info.biHeight;
    // Each subtraction is made only once its left side is known to be at least its right, so the
    // unsigned size never wraps: biSize ≤ size was checked above, and extra is compared before it
    // is taken off.
    const auto pixelBytes = CheckedMul(DibStride(info.biWidth, bits), height);
    if (!pixelBytes || size - info.biSize < extra ||
        size - info.biSize - extra < size_t(*pixelBytes))
        NotValid();
    // StretchDIBits reads the table or masks right after the header; a longer
    // header is copied into the standard 40 bytes first.
    const auto* bytes = static_cast<const uint8_t*>(dib);
    // The original header length is kept, because the table and the rows lie after it, while
    // biSize is rewritten to 40 below.
    const size_t headerSize = info.biSize;
    std::vector<uint8_t> packed(sizeof info + extra);
    info.biSize = sizeof info;
    std::memcpy(packed.data(), &info, sizeof info);
    std::memcpy(packed.data() + sizeof info, bytes + headerSize, extra);
    // Decoded into a device-dependent bitmap of the screen's format.
    TBitmap decoded;
    // The decoded bitmap has the screen's format, and StretchDIBits copies the DIB into it 1:1
    // through its canvas.
    decoded.SetSize(info.biWidth, height);
    if (StretchDIBits(decoded.Canvas().Handle(), 0, 0, info.biWidth, height, 0, 0, info.biWidth,
                      height, bytes + headerSize + extra,
                      reinterpret_cast<const BITMAPINFOHEADER*>(packed.data()), DIB_RGB_COLORS,
                      SRCCOPY) == 0)
        NotValid();
    // The target is emptied and its palette dropped before Assign takes decoded's contents; a
    // failure above leaves the target as it was.
    bitmap.SetSize(0, 0);
    bitmap.SetPalette(nullptr);
    bitmap.Assign(decoded);
}

void CopyBitmapToClipboard(const TBitmap& bitmap) {
    // Packing happens before the clipboard is opened, so a bitmap that cannot be packed leaves the
    // clipboard untouched and closed.
    TBlock block(PackBitmapAsDib(bitmap));
    IClipboard& clipboard = ClipboardBackend();
    TOpenClipboard open(clipboard);
    clipboard.Empty();
    // SetDib takes ownership of the block, so TBlock gives it up.
    clipboard.SetDib(block.release());
}

bool AssignBitmapFromClipboard(TBitmap& bitmap) {
    IClipboard& clipboard = ClipboardBackend();
    TBlock block;
    {
        // The clipboard is closed as soon as the copy is taken, so decoding runs with it closed.
        TOpenClipboard open(clipboard);
        block.reset(clipboard.GetDib());
    }
    if (!block) return false;
    // TLocked is declared after TBlock and is destroyed first, so the block is unlocked before it
    // is freed. An exception from decoding still frees it.
    TLocked locked(block.get());
    UnpackDibToBitmap(locked.Bytes(), GlobalSize(block.get()), bitmap);
    return true;
}

} // namespace plat

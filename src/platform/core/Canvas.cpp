// The canvas of a bitmap and the device context under it.
#include "platform/core/Bitmap.h"

#include "platform/core/PixelCodec.h"
#include "platform/core/Stretch.h"

#include <algorithm>

namespace plat {

namespace {
// A device context on a bitmap: pixels move through the bitmap's own
// conversion to and from B, G, R, x.
class TBitmapDC final : public TDeviceContext {
public:
    // The context keeps a reference to the bitmap, so the bitmap must outlive it; every read and
    // write goes to that one bitmap.
    explicit TBitmapDC(const TBitmap& bitmap) : bitmap_(bitmap) {}
    int32_t SurfaceWidth() const override { return bitmap_.Width(); }
    int32_t SurfaceHeight() const override { return bitmap_.Height(); }
    int BitsPerPixel() const override { return bitmap_.BitsPerPixel(); }
    // The buffer holds 4 bytes per pixel (B, G, R, x) for w × h pixels, row after row; the
    // bitmap's ReadBGRX converts from its own depth.
    void ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* bgrx) const override {
        bitmap_.ReadBGRX(x, y, w, h, bgrx);
    }
    void WritePixels(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* bgrx) override {
        Writable().WriteBGRX(x, y, w, h, bgrx);
    }
    // Inverts the stored value, not the displayed colour: an indexed pixel gets its index flipped,
    // so the colour it shows depends on the colour table.
    void InvertPixel(int32_t x, int32_t y) override {
        uint8_t* row = Writable().ScanLine(y);
        const int bits = bitmap_.BitsPerPixel();
        if (bits <= 8) {
            // The mask has all index bits set: at 4 bits it is 15, so index 3 becomes 12; at 1
            // bit, 0 and 1 swap.
            detail::SetIndex(row, bits, x, detail::GetIndex(row, bits, x) ^ ((1u << bits) - 1));
        } else if (bits == 16) {
            // Every 16-bit format other than pf15bit is treated as 5-6-5, whose 16 bits are all
            // colour.
            const bool rgb565 = bitmap_.PixelFormat() != pf15bit;
            row[size_t(x) * 2] ^= 0xFF;
            // In 5-5-5 the top bit of the high byte is not colour, so 0x7F flips only the 15
            // colour bits.
            row[size_t(x) * 2 + 1] ^= rgb565 ? 0xFF : 0x7F;
        } else {
            // 24- and 32-bit pixels flip B, G and R only; a fourth byte is left as it was.
            uint8_t* p = row + size_t(x) * (bits / 8);
            p[0] ^= 0xFF, p[1] ^= 0xFF, p[2] ^= 0xFF;
        }
    }
    TBitmap* TargetBitmap() override { return &Writable(); }
    // Returns how many entries were copied. Only a DIB of 8 bits or fewer has a table here. The
    // usable size is the smaller of the stored table and 2^bits: a 4-bit bitmap with 20 stored
    // entries gives 16. A start at or past that size copies nothing.
    int ColorTable(int start, int count, RGBQUAD* out) const override {
        if (bitmap_.HandleType() != bmDIB || bitmap_.BitsPerPixel() > 8 || start < 0 || count <= 0)
            return 0;
        const std::vector<TPaletteEntry>& table = bitmap_.ColorTable();
        const int size = std::min<int>(int(table.size()), 1 << bitmap_.BitsPerPixel());
        int n = 0;
        for (int i = start; i < size && n < count; ++i, ++n)
            out[n] = {table[size_t(i)].peBlue, table[size_t(i)].peGreen, table[size_t(i)].peRed, 0};
        return n;
    }

private:
    // Contexts of a canvas write; the read-only ones made for Draw never do.
    TBitmap& Writable() { return const_cast<TBitmap&>(bitmap_); }
    const TBitmap& bitmap_;
};

// The result can have Right ≤ Left or Bottom ≤ Top when the rectangle lies off the bitmap, so
// callers must check its width and height.
TRect Clip(const TRect& r, int32_t width, int32_t height) {
    return {std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, width),
            std::min(r.Bottom, height)};
}
} // namespace

// The canvas owns its context; Handle hands out a raw pointer that is valid only while the canvas
// lives.
TCanvas::TCanvas(TBitmap& owner) : owner_(owner), dc_(std::make_unique<TBitmapDC>(owner)) {}
TCanvas::~TCanvas() = default;

HDC TCanvas::Handle() {
    return dc_.get();
}

TColor TCanvas::Pixel(int32_t x, int32_t y) const {
    return owner_.GetPixelColor(x, y);
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor color) {
    owner_.SetPixelColor(x, y, color);
}

void TCanvas::Draw(int32_t x, int32_t y, const TGraphic& graphic) {
    // The graphic is drawn at its own size: a 32 × 16 graphic at (10, 5) fills the rectangle (10,
    // 5, 42, 21).
    graphic.Draw(*this, Rect(x, y, x + graphic.Width(), y + graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic) {
    graphic.Draw(*this, rect);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
    // Both rectangles go to the stretch copy, so different sizes scale the source, and equal sizes
    // copy it 1:1.
    detail::StretchCopy(*dc_, dest, *source.dc_, sourceRect);
}

void TCanvas::FillRect(const TRect& rect, TColor color) {
    const TRect r = Clip(rect, owner_.Width(), owner_.Height());
    if (r.Width() <= 0 || r.Height() <= 0) return;
    // One BGRX buffer covers the clipped rectangle, e.g. 10 × 3 pixels take 120 bytes; the fourth
    // byte of each pixel stays zero.
    std::vector<uint8_t> pixels(size_t(r.Width()) * r.Height() * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = GetBValue(color);
        pixels[i + 1] = GetGValue(color);
        pixels[i + 2] = GetRValue(color);
    }
    owner_.WriteBGRX(r.Left, r.Top, r.Width(), r.Height(), pixels.data());
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) const {
    if (Empty()) return;
    const TBitmapDC source(*this);
    // A read-only context on this bitmap serves as the source, and the whole bitmap is stretched
    // into rect on the canvas.
    detail::StretchCopy(*canvas.Handle(), rect, source, Rect(0, 0, width_, height_));
}

} // namespace plat

// TBitmap: sizes, storage, palette, row and pixel access, assignment.
// Format conversion is PixelConversion.cpp; the Windows bitmap form (DIB,
// SaveToStream, LoadFromStream) is BitmapFile.cpp; drawing is Canvas.cpp.
#include "platform/core/Bitmap.h"

#include "platform/core/CheckedSize.h"
#include "platform/core/Exceptions.h"
#include "platform/core/PixelCodec.h"
#include "platform/core/Screen.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace plat {

namespace detail {
// Rounds the screen depth up to a stored depth; for example, a 24-bit screen gives 32 and a 15-bit
// one gives 16.
int ScreenDeviceBits() {
    const int bits = Screen().BitsPerPixel;
    return bits <= 8 ? 8 : bits <= 16 ? 16 : 32;
}

// Only 1 and 4 bits have their own tables; every other depth, 8 included, gets the halftone table.
const std::vector<TPaletteEntry>& DefaultColorTable(int bits) {
    static const std::vector<TPaletteEntry> blackWhite = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    return bits == 1 ? blackWhite : bits == 4 ? VgaColors16() : HalftoneColors();
}
} // namespace detail

using detail::DefaultColorTable;
using detail::ScreenDeviceBits;

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() = default;

void TBitmap::SetWidth(int32_t w) {
    SetSize(w, height_);
}
void TBitmap::SetHeight(int32_t h) {
    SetSize(width_, h);
}

void TBitmap::SetSize(int32_t w, int32_t h) {
    if (w < 0 || h < 0) throw EInvalidGraphic("Invalid bitmap size");
    // An unchanged size returns before any reallocation, so the pixels stay as they are.
    if (w == width_ && h == height_) return;
    // An empty device bitmap takes the screen's format when it gets pixels.
    if (Empty() && pixelFormat_ == pfDevice) bits_ = monochrome_ ? 1 : ScreenDeviceBits();
    Reallocate(w, h, bits_, true);
}

// The old pixels are copied only when the depth is unchanged; otherwise keptWidth is 0 and every
// pixel of the new store is new. The copy reads the old stride_ and height_, so it must finish
// before Install replaces them.
void TBitmap::Reallocate(int32_t w, int32_t h, int bits, bool keep) {
    const int32_t stride = DibStride(w, bits);
    TPixelStore store{detail::AllocatePixels(stride, h), w, h, bits, stride};
    const int32_t keptWidth = keep && bits == bits_ ? std::min(w, width_) : 0;
    const int32_t keptHeight = keptWidth > 0 ? std::min(h, height_) : 0;
    const int64_t keptBits = int64_t(keptWidth) * bits;
    for (int32_t r = 0; r < keptHeight; ++r) {
        // Row r from the top sits at stored row height - 1 - r on both sides.
        const uint8_t* from = pixels_.data() + size_t(height_ - 1 - r) * stride_;
        uint8_t* to = store.rows.data() + size_t(h - 1 - r) * stride;
        std::memcpy(to, from, size_t(keptBits / 8));
        // For example, a 10-pixel 1-bit overlap copies one whole byte, then keeps 0xFF00 >> 2 =
        // 0xC0 of the next byte, which are pixels 8 and 9, and clears the rest.
        if (keptBits % 8 != 0) // a byte shared with pixels that are cut off
            to[keptBits / 8] = from[keptBits / 8] & uint8_t(0xFF00 >> (keptBits % 8));
    }
    Install(std::move(store), pixelFormat_, handleType_, monochrome_);
    // FillBlack runs after Install because it works through ScanLine and the new width_ and
    // height_.
    FillBlack(keptWidth, keptHeight);
}

// New pixels are black. Zero bytes are black in every layout except an index
// whose colour is not black; then the nearest-to-black index is written.
void TBitmap::FillBlack(int32_t keptWidth, int32_t keptHeight) {
    if (bits_ > 8 || Empty()) return;
    const std::vector<TPaletteEntry>& table = ColorTable();
    // Only the first 2^bits entries can be addressed by a pixel, so black is looked for among
    // those alone.
    const std::vector<TPaletteEntry> usable(
        table.begin(), table.begin() + std::min<size_t>(table.size(), 1u << bits_));
    const uint32_t black = usable.empty() ? 0 : uint32_t(NearestPaletteIndex(usable, 0, 0, 0));
    // When index 0 is the nearest to black, the zero bytes of the new store are already right.
    if (black == 0) return;
    for (int32_t y = 0; y < height_; ++y) {
        uint8_t* row = ScanLine(y);
        // Rows inside the kept height start after the copied columns; every other row is filled
        // whole.
        for (int32_t x = y < keptHeight ? keptWidth : 0; x < width_; ++x)
            detail::SetIndex(row, bits_, x, black);
    }
}

bool TBitmap::Monochrome() const {
    return pixelFormat_ == pf1bit || monochrome_;
}

int TBitmap::BitsPerPixel() const {
    // An empty device bitmap reports the depth SetSize would give it, not its stored bits_.
    if (Empty() && pixelFormat_ == pfDevice) return monochrome_ ? 1 : ScreenDeviceBits();
    return bits_;
}

const std::vector<TPaletteEntry>& TBitmap::ColorTable() const {
    // A device bitmap ignores its own palette: indices mean black and white at 1 bit and the
    // screen's colormap otherwise.
    if (pixelFormat_ == pfDevice) {
        if (bits_ == 1) return DefaultColorTable(1);
        return ScreenColormap();
    }
    if (palette_ != nullptr && !palette_->entries.empty()) return palette_->entries;
    return DefaultColorTable(bits_);
}

detail::TPixelLayout TBitmap::Layout() const {
    detail::TPixelLayout layout;
    layout.bits = bits_;
    // Every 16-bit layout except pf15bit is decoded as 5-6-5, device bitmaps included.
    layout.rgb565 = pixelFormat_ != pf15bit;
    layout.table = &ColorTable();
    return layout;
}

void TBitmap::SetPalette(HPALETTE palette) {
    palette_.reset(CopyPalette(palette)); // copied before the old one goes: it may be ours
}

void TBitmap::SetPaletteColors(const std::vector<TPaletteEntry>& colors) {
    palette_ = MakePalette(colors);
}

void TBitmap::Install(TPixelStore&& store, TPixelFormat pf, TBitmapHandleType type,
                      bool monochrome) noexcept {
    pixels_ = std::move(store.rows);
    width_ = store.width;
    height_ = store.height;
    bits_ = store.bits;
    stride_ = store.stride;
    pixelFormat_ = pf;
    handleType_ = type;
    monochrome_ = monochrome;
}

void TBitmap::TakePixels(TBitmap& source) {
    if (&source == this) return;
    // The depth check comes before source is touched, so a mismatch leaves both bitmaps unchanged.
    if (source.bits_ != bits_) throw EInvalidGraphicOperation("Pixels of another depth");
    TPixelStore store{std::move(source.pixels_), source.width_, source.height_, source.bits_,
                      source.stride_};
    // Source becomes a 0×0 store with the default 32 bits and keeps its format, handle type and
    // monochrome flag.
    source.Install({}, source.pixelFormat_, source.handleType_, source.monochrome_);
    Install(std::move(store), pixelFormat_, handleType_, monochrome_);
}

uint8_t* TBitmap::ScanLine(int32_t row) {
    return const_cast<uint8_t*>(static_cast<const TBitmap*>(this)->ScanLine(row));
}

const uint8_t* TBitmap::ScanLine(int32_t row) const {
    // A bitmap of zero width throws here for any row.
    if (row < 0 || row >= height_ || width_ == 0)
        throw EInvalidGraphicOperation("Scan line index out of range");
    // Rows are stored bottom-up; for example, with height 3 and stride 8, row 0 starts at byte 16.
    return pixels_.data() + size_t(height_ - 1 - row) * stride_;
}

TCanvas& TBitmap::Canvas() {
    // Created on first use and kept for the bitmap's lifetime.
    if (!canvas_) canvas_ = std::make_unique<TCanvas>(*this);
    return *canvas_;
}

void TBitmap::Assign(const TObject& source) {
    if (&source == this) return;
    if (const auto* other = dynamic_cast<const TBitmap*>(&source)) {
        // The palette and pixels are copied into new objects before this bitmap is touched, so a
        // failed copy leaves it as it was.
        TPalettePtr palette(CopyPalette(other->palette_.get()));
        TPixelStore store{detail::AllocatePixels(other->stride_, other->height_), other->width_,
                          other->height_, other->bits_, other->stride_};
        std::copy(other->pixels_.begin(), other->pixels_.end(), store.rows.begin());
        palette_ = std::move(palette);
        Install(std::move(store), other->pixelFormat_, other->handleType_, other->monochrome_);
        return;
    }
    if (TryAssignFrom(source)) return;
    if (const auto* graphic = dynamic_cast<const TGraphic*>(&source)) {
        // A graphic that cannot hand itself over draws itself at its own size.
        SetSize(0, 0);
        SetSize(graphic->Width(), graphic->Height());
        if (!Empty()) graphic->Draw(Canvas(), Rect(0, 0, width_, height_));
        return;
    }
    RaiseCannotAssign(source, *this);
}

void TBitmap::AssignTo(TObject& dest) const {
    if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
        bitmap->Assign(*this);
        return;
    }
    TPersistent::AssignTo(dest);
}

void TBitmap::ReadBGRX(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* bgrx) const {
    // Only x is checked here; each row's y is checked by ScanLine. Output rows are packed at w * 4
    // bytes.
    if (w <= 0 || h <= 0) return;
    if (x < 0 || int64_t(x) + w > width_)
        throw EInvalidGraphicOperation("Pixel range out of bounds");
    const detail::TPixelLayout layout = Layout();
    for (int32_t r = 0; r < h; ++r)
        detail::DecodeRow(layout, ScanLine(y + r), x, w, bgrx + size_t(r) * w * 4);
}

void TBitmap::WriteBGRX(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* bgrx) {
    if (w <= 0 || h <= 0) return;
    if (x < 0 || int64_t(x) + w > width_)
        throw EInvalidGraphicOperation("Pixel range out of bounds");
    const detail::TPixelLayout layout = Layout();
    std::optional<detail::TNearestColor> matcher;
    // The colour matcher is built only for indexed depths, over the 2^bits entries a pixel can
    // address.
    if (bits_ <= 8) matcher.emplace(*layout.table, 1 << bits_);
    for (int32_t r = 0; r < h; ++r)
        detail::EncodeRow(layout, matcher ? &*matcher : nullptr, bgrx + size_t(r) * w * 4, x, w,
                          ScanLine(y + r));
}

TColor TBitmap::GetPixelColor(int32_t x, int32_t y) const {
    // Outside the bitmap a read gives 0, and SetPixelColor below ignores such a write.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    uint8_t p[4];
    ReadBGRX(x, y, 1, 1, p);
    // ReadBGRX gives blue, green, red, so the bytes are passed to RGB in reverse order.
    return RGB(p[2], p[1], p[0]);
}

void TBitmap::SetPixelColor(int32_t x, int32_t y, TColor color) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const uint8_t p[4] = {GetBValue(color), GetGValue(color), GetRValue(color), 0};
    WriteBGRX(x, y, 1, 1, p);
}

} // namespace plat

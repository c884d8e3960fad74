/*
 * Turns platform bitmaps, 24-bit BGR rows or indexed rows into GIF frames, and copies frames and
 * whole images. Each frame source path clears the frame, sets its bounds through SetBound, then
 * fills pixels_ with one index per pixel and colorMap_ with the colours those indices name.
 * Setting a frame's bounds grows the owning image's logical screen to cover it. Progress and
 * warnings go to the owning image's callbacks, and a frame without an image drops them.
 */
#include "gif/GIFImage.h"

#include "gif/Reduction.h"
#include "platform/core/CheckedSize.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kv {

namespace {
// Frame bounds past this limit are rejected in SetBound, and the image's screen size is clamped to
// it.
constexpr int32_t MaxGifSize = 65535; // sizes are 16-bit fields in the file

// The colours the platform gives an indexed bitmap that has no palette of its
// own, so such a bitmap saves with the colours it shows.
// A row of 1-, 4- or 8-bit indices (most significant bits first), one byte
// an index.
void UnpackIndices(const uint8_t* row, int bits, int32_t width, uint8_t* out) {
    // Bits are read most significant first. With 1 bit, x = 10 reads byte 1 shifted right by 5.
    // With 4 bits, x = 3 is the low nibble of byte 1. Any other depth copies width bytes as they
    // are.
    switch (bits) {
    case 1:
        for (int32_t x = 0; x < width; ++x)
            out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        break;
    case 4:
        for (int32_t x = 0; x < width; ++x)
            out[x] = (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
        break;
    default:
        std::memcpy(out, row, size_t(width));
        break;
    }
}

// Used only for a 1-, 4- or 8-bit bitmap without a palette: black and white, the 16 VGA colours,
// or the platform halftone set for every other format.
std::vector<plat::TPaletteEntry> DefaultColors(plat::TPixelFormat format) {
    switch (format) {
    case plat::pf1bit:
        return {{0, 0, 0, 0}, {255, 255, 255, 0}};
    case plat::pf4bit:
        return plat::VgaColors16();
    default:
        return plat::HalftoneColors();
    }
}
} // namespace

// Items without an owning image drop the warning.
void TGIFItem::Warning(TGIFSeverity severity, const std::string& message) const {
    if (image_) image_->Warning(severity, message);
}

void TGIFHeader::Clear() {
    width_ = height_ = 0;
    packed_ = background_ = aspect_ = 0;
    colorMap_.Clear();
}

// An extension without a frame also has no image.
TGIFExtension::TGIFExtension(TGIFSubImage* frame)
    : TGIFItem(frame ? frame->Image() : nullptr), frame_(frame) {}

TGIFSubImage::TGIFSubImage(TGIFImage* image) : TGIFItem(image) {}
TGIFSubImage::~TGIFSubImage() = default;

void TGIFSubImage::Clear() {
    extensions_.clear();
    colorMap_.Clear();
    // Swapping with an empty vector releases the storage, which clear() would keep.
    std::vector<uint8_t>().swap(pixels_);
    width_ = height_ = 0;
    bitmap_.reset();
}

int TGIFSubImage::Version() const {
    return colorMap_.Sorted() || !extensions_.empty() ? 2 : 1;
}

// The bound is checked in 64 bits: origin 65000 with size 600 gives 65600 and throws. The size is
// stored before the screen is grown. A screen of 0 grows silently. A screen that was already set
// and is too small warns twice before it grows to origin + size, which the check keeps within 16
// bits.
void TGIFSubImage::SetBound(int32_t origin, int32_t size, bool horizontal) {
    if (size < 0 || int64_t(origin) + size > MaxGifSize)
        throw GIFException(horizontal ? "GIF pictures are at most 65535 pixels wide"
                                      : "GIF pictures are at most 65535 pixels high");
    (horizontal ? width_ : height_) = size;
    if (!image_) return;
    TGIFHeader& header = image_->Header();
    const int32_t screen = horizontal ? header.Width() : header.Height();
    const int32_t need = origin + size;
    if (screen >= need) return;
    if (screen > 0) {
        Warning(gsWarning, horizontal ? "Image width too small for contained frames"
                                      : "Image height too small for contained frames");
        Warning(gsWarning, "Image exceeds Logical Screen size");
    }
    if (horizontal)
        header.SetWidth(uint16_t(need));
    else
        header.SetHeight(uint16_t(need));
}

void TGIFSubImage::Progress(TProgressStage stage, int percent) const {
    if (image_) image_->Progress(stage, percent, "Converting...");
}

// Clearing first means an empty source leaves an empty frame. Indexed bitmaps are copied into
// bitmap_, so the later SetPixelFormat changes only the copy. Other depths are reduced with the
// image's settings, or with web-216, nearest colour and 8 bits for a frame that has no image.
void TGIFSubImage::Assign(plat::TBitmap& source) {
    Clear();
    if (source.Empty()) return;
    // The reduction converts the caller's bitmap to 24 bits in place.
    SetWidth(source.Width());
    SetHeight(source.Height());

    plat::TPixelFormat format = source.PixelFormat();
    if (format == plat::pf1bit || format == plat::pf4bit || format == plat::pf8bit) {
        bitmap_ = std::make_unique<plat::TBitmap>();
        bitmap_->Assign(source);
    } else {
        bitmap_ = image_ ? ReduceBitmap(source, image_->Reduction, image_->Dithering,
                                        image_->QuantizeBits, nullptr)
                         : ReduceBitmap(source, rdWeb216, dtNearest, 8, nullptr);
        format = bitmap_->PixelFormat();
    }
    ImportBitmap(format);
}

// ReduceRowsToIndices fills pixels_ itself. An empty table sends the frame down the same path as
// an empty reduced bitmap.
void TGIFSubImage::AssignRows(int32_t width, int32_t height, const TBgrRows& rows) {
    Clear();
    if (width <= 0 || height <= 0) return;
    SetWidth(width);
    SetHeight(height);
    // The reduction dithers straight into the frame's indices: no bitmap, and
    // no second copy of the reduced picture, is made.
    const std::vector<plat::TPaletteEntry> table =
        image_ ? ReduceRowsToIndices(width, height, image_->Reduction, image_->Dithering,
                                     image_->QuantizeBits, nullptr, rows, pixels_)
               : ReduceRowsToIndices(width, height, rdWeb216, dtNearest, 8, nullptr, rows, pixels_);
    if (table.empty()) {
        // What the frame of an empty reduced bitmap is.
        bitmap_ = std::make_unique<plat::TBitmap>();
        ImportBitmap(bitmap_->PixelFormat());
        return;
    }
    Progress(psStarting, 0);
    colorMap_.ImportEntries(table.data(), int(table.size()));
    Progress(psEnding, 100);
}

// A palette longer than 256 entries is cut to 256. The scratch row has at least one byte, so a
// zero row size still gives a valid buffer. Progress is reported every 32 rows.
void TGIFSubImage::AssignIndices(plat::IRowSource& rows) {
    Clear();
    if (rows.Width() <= 0 || rows.Height() <= 0) return;
    SetWidth(rows.Width());
    SetHeight(rows.Height());
    const plat::TRowLayout& layout = rows.Layout();
    AllocatePixels();
    Progress(psStarting, 0);
    colorMap_.ImportEntries(layout.Palette.data(),
                            int(std::min<size_t>(layout.Palette.size(), 256)));
    std::vector<uint8_t> scratch(std::max<size_t>(layout.RowBytes(width_), 1));
    for (int32_t y = 0; y < height_; ++y) {
        if (y % 32 == 0) Progress(psRunning, int(int64_t(y) * 100 / height_));
        UnpackIndices(rows.Row(y, scratch.data()), layout.Bits, width_,
                      pixels_.data() + size_t(y) * size_t(width_));
    }
    Progress(psEnding, 100);
}

// Room for the frame's width × height indices, all 0.
void TGIFSubImage::AllocatePixels() {
    // A width × height that CheckedMul cannot give, like a failed allocation, is raised as
    // EOutOfMemory, so callers meet one exception type.
    const auto size = plat::CheckedMul(width_, height_);
    if (!size) throw plat::EOutOfMemory("Out of memory");
    try {
        pixels_.assign(size_t(*size), 0);
    } catch (const std::bad_alloc&) {
        throw plat::EOutOfMemory("Out of memory");
    }
}

// The frame's indices and colour map from bitmap_, of this format.
void TGIFSubImage::ImportBitmap(plat::TPixelFormat format) {
    // On failure the listener still gets psEnding, with 0 percent, before the error is rethrown.
    AllocatePixels();
    Progress(psStarting, 0);
    try {
        if (format != plat::pf1bit && format != plat::pf4bit && format != plat::pf8bit)
            format = plat::pf24bit;
        ImportRows(*bitmap_, format);
    } catch (...) {
        Progress(psEnding, 0);
        throw;
    }
    Progress(psEnding, 100);
}

// SetPixelFormat converts the bitmap before its scan lines are read, so UnpackIndices sees rows of
// exactly this depth.
void TGIFSubImage::ImportRows(plat::TBitmap& bitmap, plat::TPixelFormat format) {
    bitmap.SetPixelFormat(format);
    if (format == plat::pf24bit) {
        Import24(bitmap);
        return;
    }
    if (bitmap.Palette())
        colorMap_.ImportPalette(bitmap.Palette());
    else {
        const std::vector<plat::TPaletteEntry> colors = DefaultColors(format);
        colorMap_.ImportEntries(colors.data(), int(colors.size()));
    }
    for (int32_t y = 0; y < height_; ++y) {
        if (y % 32 == 0) Progress(psRunning, int(int64_t(y) * 100 / height_));
        UnpackIndices(bitmap.ScanLine(y), plat::BitsOfPixelFormat(format), width_,
                      pixels_.data() + size_t(y) * size_t(width_));
    }
}

// Scan lines are read as blue, green, red, so row[2] is red.
void TGIFSubImage::Import24(plat::TBitmap& bitmap) {
    // The 8 colours met last, searched newest first, spare most map searches.
    struct Recent {
        plat::TColor color;
        int index;
    };
    Recent ring[8];
    int used = 0, last = -1;
    for (int32_t y = 0; y < height_; ++y) {
        if (y % 32 == 0) Progress(psRunning, int(int64_t(y) * 100 / height_));
        const uint8_t* row = bitmap.ScanLine(y);
        uint8_t* out = pixels_.data() + size_t(y) * size_t(width_);
        for (int32_t x = 0; x < width_; ++x, row += 3) {
            const plat::TColor color = plat::RGB(row[2], row[1], row[0]);
            int index = -1;
            for (int k = 0; k < used; ++k) {
                // The ring is searched from the newest entry backwards. With last = 1, k = 2 reads
                // slot 7.
                const Recent& r = ring[(last - k + 8) % 8];
                if (r.color == color) {
                    index = r.index;
                    break;
                }
            }
            // On a miss the colour is looked up in the map and added when absent. It then
            // overwrites the oldest ring slot.
            if (index < 0) {
                index = colorMap_.IndexOf(color);
                if (index < 0) index = colorMap_.Add(color);
                last = (last + 1) % 8;
                ring[last] = {color, index};
                used = std::min(used + 1, 8);
            }
            out[x] = uint8_t(index);
        }
    }
}

// The self-check is needed because Clear would wipe the source before it is read.
void TGIFSubImage::Assign(const TGIFSubImage& source) {
    if (&source == this) return;
    Clear();
    // The origin is copied before the sizes, so SetBound checks the sizes against the new origin.
    left_ = source.left_;
    top_ = source.top_;
    SetWidth(source.width_);
    SetHeight(source.height_);
    packed_ = source.packed_;
    // Colours are added one at a time, and the sorted flag is copied afterwards.
    for (int i = 0; i < source.colorMap_.Count(); ++i)
        colorMap_.Add(source.colorMap_.Color(i));
    colorMap_.SetSorted(source.colorMap_.Sorted());
    pixels_ = source.pixels_;
    // Only comment extensions are copied.
    for (const auto& e : source.extensions_)
        if (auto* c = dynamic_cast<const TGIFCommentExtension*>(e.get()))
            extensions_.push_back(std::make_unique<TGIFCommentExtension>(this, c->Text()));
    if (source.bitmap_) {
        bitmap_ = std::make_unique<plat::TBitmap>();
        bitmap_->Assign(*source.bitmap_);
    }
}

TGIFImage::TGIFImage() : header_(this) {}
TGIFImage::~TGIFImage() = default;

// The value is clamped before it is narrowed: 70000 becomes 65535 and -5 becomes 0.
void TGIFImage::SetWidth(int32_t w) {
    header_.SetWidth(uint16_t(std::clamp(w, 0, MaxGifSize)));
}
void TGIFImage::SetHeight(int32_t h) {
    header_.SetHeight(uint16_t(std::clamp(h, 0, MaxGifSize)));
}

void TGIFImage::Clear() {
    frames_.clear();
    header_.Clear();
}

int TGIFImage::Add(std::unique_ptr<TGIFSubImage> frame) {
    frames_.push_back(std::move(frame));
    return int(frames_.size()) - 1;
}

// Only platform graphics are accepted.
int TGIFImage::Add(const plat::TObject& source) {
    auto* graphic = dynamic_cast<const plat::TGraphic*>(&source);
    if (!graphic) throw GIFException("Object type not supported for operation");
    auto frame = std::make_unique<TGIFSubImage>(this);
    if (auto* bitmap = dynamic_cast<const plat::TBitmap*>(graphic)) {
        // A const bitmap cannot be converted in place, so the frame is made from a copy.
        plat::TBitmap copy;
        copy.Assign(*bitmap);
        frame->Assign(copy);
    } else {
        // Other graphics are drawn onto a 24-bit bitmap of their size. An empty one skips the
        // drawing and yields an empty frame, which is still added.
        plat::TBitmap drawn;
        drawn.SetPixelFormat(plat::pf24bit);
        drawn.SetSize(graphic->Width(), graphic->Height());
        if (!drawn.Empty()) drawn.Canvas().Draw(0, 0, *graphic);
        frame->Assign(drawn);
    }
    return Add(std::move(frame));
}

int TGIFImage::Add(plat::TBitmap& source) {
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->Assign(source);
    return Add(std::move(frame));
}

int TGIFImage::AddRows(int32_t width, int32_t height, const TBgrRows& rows) {
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->AssignRows(width, height, rows);
    return Add(std::move(frame));
}

int TGIFImage::AddIndices(plat::IRowSource& rows) {
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->AssignIndices(rows);
    return Add(std::move(frame));
}

// A conversion error becomes the platform's cannot-assign error. Every failure clears the image
// before it propagates.
template <class Source> void TGIFImage::AssignFrame(Source& source) {
    Clear();
    try {
        Add(source);
    } catch (const plat::EConvertError&) {
        Clear();
        plat::RaiseCannotAssign(source, *this);
    } catch (...) {
        Clear();
        throw;
    }
}

void TGIFImage::Assign(plat::TBitmap& source) {
    AssignFrame(source);
}

// Copying from another TGIFImage takes the reduction, dithering, quantize and encoding settings,
// the screen size, the global map colours and every frame.
void TGIFImage::Assign(const plat::TObject& source) {
    if (&source == this) return;
    if (auto* other = dynamic_cast<const TGIFImage*>(&source)) {
        Progress(psStarting, 0, "Copying...");
        Clear();
        Reduction = other->Reduction;
        Dithering = other->Dithering;
        QuantizeBits = other->QuantizeBits;
        Encoding = other->Encoding;
        header_.SetWidth(other->header_.Width());
        header_.SetHeight(other->header_.Height());
        for (int i = 0; i < other->header_.ColorMap().Count(); ++i)
            header_.ColorMap().Add(other->header_.ColorMap().Color(i));
        for (const auto& frame : other->frames_) {
            auto copy = std::make_unique<TGIFSubImage>(this);
            copy->Assign(*frame);
            Add(std::move(copy));
        }
        Progress(psEnding, 100, "Copying...");
        return;
    }
    // Objects that are not graphics go to the base class's Assign.
    if (!dynamic_cast<const plat::TGraphic*>(&source)) {
        plat::TGraphic::Assign(source);
        return;
    }
    AssignFrame(source);
}

// Only a first frame with a bitmap is copied here. Frames made from rows or indices have no bitmap
// and fall through to the base class.
void TGIFImage::AssignTo(plat::TObject& dest) const {
    auto* bitmap = dynamic_cast<plat::TBitmap*>(&dest);
    if (bitmap && !frames_.empty() && frames_[0]->Bitmap()) {
        bitmap->Assign(*frames_[0]->Bitmap());
        return;
    }
    plat::TGraphic::AssignTo(dest);
}

void TGIFImage::LoadFromStream(plat::TStream&) {
    throw GIFException("Reading GIF files is not supported");
}

// Nothing is drawn when the first frame has no bitmap.
void TGIFImage::Draw(plat::TCanvas& canvas, const plat::TRect& rect) const {
    if (!frames_.empty() && frames_[0]->Bitmap()) frames_[0]->Bitmap()->Draw(canvas, rect);
}

// Without a handler, progress is ignored.
void TGIFImage::Progress(TProgressStage stage, int percent, const std::string& message) const {
    if (OnProgress) OnProgress(stage, percent, message);
}

// Without a handler, warnings are ignored.
void TGIFImage::Warning(TGIFSeverity severity, const std::string& message) const {
    if (OnWarning) OnWarning(severity, message);
}

} // namespace kv

#pragma once
// TBitmap: the platform's raster image.
//
// Device-independent formats (pf1bit .. pf32bit) are stored as a Windows DIB
// section: rows padded to 4 bytes and stored bottom-up, so ScanLine(0) is the
// top row and ScanLine(1) - ScanLine(0) is the negative stride. 1-bit rows hold
// the leftmost pixel in the top bit, 4-bit rows the left pixel in the high
// nibble; 24-bit pixels are B, G, R; 32-bit B, G, R, x; pf15bit is 5-5-5 and
// pf16bit 5-6-5, little-endian.
//
// Device-dependent bitmaps (pfDevice) hold pixels in the screen's format
// (Screen().BitsPerPixel: 32 B, G, R, x; 16 as 5-6-5; 8 as colormap indices),
// stored the same bottom-up way; a monochrome device-dependent bitmap has
// 1 bit per pixel (black 0, white 1) whatever the screen.
#include "platform/core/DeviceContext.h"
#include "platform/core/Graphic.h"
#include "platform/core/LargePages.h"
#include "platform/core/Palette.h"
#include "platform/core/PixelFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plat {

class TBitmap;
namespace detail {
struct TPixelLayout;
}

// A canvas on a bitmap: its device context, pixel access and drawing.
class TCanvas {
public:
    explicit TCanvas(TBitmap& owner);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    HDC Handle();
    // Pixel access in platform colours; outside the bitmap reads give 0 and
    // writes are ignored.
    TColor Pixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, TColor color);
    // Draws a graphic with its top-left corner at (x, y), at its own size.
    void Draw(int32_t x, int32_t y, const TGraphic& graphic);
    void StretchDraw(const TRect& rect, const TGraphic& graphic);
    // Copies source rectangle of another canvas into dest rectangle (stretched
    // by nearest pixel when the sizes differ).
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);
    void FillRect(const TRect& rect, TColor color);

private:
    TBitmap& owner_;
    std::unique_ptr<TDeviceContext> dc_;
};

class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    const char* ClassName() const override { return "TBitmap"; }

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    // Resizing keeps the pixels of the part that remains; new pixels are black.
    // Sizes past 32-bit byte counts raise EInvalidGraphic "Invalid bitmap size".
    void SetWidth(int32_t w) override;
    void SetHeight(int32_t h) override;
    void SetSize(int32_t w, int32_t h);
    bool Empty() const override { return width_ == 0 || height_ == 0; }

    TPixelFormat PixelFormat() const { return pixelFormat_; }
    // Converts the pixels (see PLATFORM notes in the .cpp): exact where the
    // target holds the colour, nearest palette entry otherwise. pfDevice makes
    // a device-dependent bitmap; pfCustom raises EInvalidGraphic.
    void SetPixelFormat(TPixelFormat pf);
    TBitmapHandleType HandleType() const { return handleType_; }
    void SetHandleType(TBitmapHandleType type);
    bool Monochrome() const;
    // A monochrome device-dependent bitmap: 1 bit per pixel.
    void SetMonochrome(bool value);
    // Bits per pixel of the stored pixels (1, 4, 8, 16, 24 or 32).
    int BitsPerPixel() const;

    // The bitmap's own palette, or nullptr. Still owned by the bitmap.
    HPALETTE Palette() const { return palette_.get(); }
    // Stores a copy (the caller keeps and may delete its own). On an indexed
    // bitmap the pixels keep their indices. nullptr removes the palette.
    void SetPalette(HPALETTE palette);
    // Gives the bitmap a palette of these colours (at most 256 are kept; none
    // removes the palette), as SetPalette of a palette made from them.
    void SetPaletteColors(const std::vector<TPaletteEntry>& colors);

    // Takes over source's pixels with their size, keeping this bitmap's pixel
    // format, palette and handle type; source is left empty. For a reader
    // that hands on what it read without a copy. Raises
    // EInvalidGraphicOperation "Pixels of another depth" when source's
    // pixels are not of this bitmap's depth.
    void TakePixels(TBitmap& source);

    // Row access, row 0 at the top. Raises EInvalidGraphicOperation
    // "Scan line index out of range" outside 0..Height-1.
    uint8_t* ScanLine(int32_t row);
    const uint8_t* ScanLine(int32_t row) const;
    // Bytes from one stored row to the next (positive; rows run bottom-up).
    int32_t Stride() const { return stride_; }

    TCanvas& Canvas();

    // An independent copy of a bitmap (size, format, handle type, palette,
    // monochrome flag, pixels); other graphics draw themselves onto it at their
    // size; anything else: "Cannot assign".
    void Assign(const TObject& source) override;
    void AssignTo(TObject& dest) const override;

    void Draw(TCanvas& canvas, const TRect& rect) const override;
    // A Windows bitmap file of the device-independent form at the bitmap's own
    // depth (empty bitmap: nothing is written).
    void SaveToStream(TStream& stream) const override;
    // Windows bitmap files of 1, 4, 8, 16, 24 and 32 bits, bottom-up or
    // top-down, into a device-independent bitmap of the file's depth with its
    // colour table as palette. Raises EInvalidGraphic "Bitmap image is not valid"
    // on anything else.
    void LoadFromStream(TStream& stream) override;

    // Colour of one pixel, whatever the format.
    TColor GetPixelColor(int32_t x, int32_t y) const;
    void SetPixelColor(int32_t x, int32_t y, TColor color);

    // The 32-bit rows the screen format of a device bitmap decodes to (used by
    // device contexts and conversions): top row first, B, G, R, x.
    void ReadBGRX(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* bgrx) const;
    void WriteBGRX(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* bgrx);

    // The colours the indices of an indexed bitmap stand for: its palette, else
    // the default table of its depth (black and white, the 16 VGA colours, our
    // halftone palette); the screen's colormap for 8-bit device bitmaps and
    // black and white for monochrome ones.
    const std::vector<TPaletteEntry>& ColorTable() const;

private:
    // Pixels and the sizes that describe them, taken over together.
    struct TPixelStore {
        TPixelBytes rows; // bottom row first
        int32_t width = 0;
        int32_t height = 0;
        int bits = 32;
        int32_t stride = 0;
    };
    // The one place that replaces the pixels and every field describing them;
    // it cannot fail, so a bitmap is never left half-changed.
    void Install(TPixelStore&& store, TPixelFormat pf, TBitmapHandleType type,
                 bool monochrome) noexcept;
    void Reallocate(int32_t w, int32_t h, int bits, bool keep);
    detail::TPixelLayout Layout() const;
    void Convert(TPixelFormat pf, bool monochrome);
    void FillBlack(int32_t keptWidth, int32_t keptHeight);
    int32_t width_ = 0;
    int32_t height_ = 0;
    TPixelFormat pixelFormat_ = pfDevice;
    TBitmapHandleType handleType_ = bmDDB;
    bool monochrome_ = false;
    int bits_ = 32;
    int32_t stride_ = 0;
    TPalettePtr palette_;
    TPixelBytes pixels_; // stored bottom row first
    std::unique_ptr<TCanvas> canvas_;
    friend class TCanvas;
};

// Writes the Windows bitmap file a bitmap of this size, depth (8, 24 or 32)
// and colour table (8 bits) would write with SaveToStream, taking the rows
// from fillRow (row 0 at the top; it fills the row's width * bits / 8 bytes)
// one at a time instead of from a whole bitmap. Nothing is written for an
// empty size.
void SaveBitmapFileRows(TStream& stream, int32_t width, int32_t height, int bits,
                        const std::vector<TPaletteEntry>& colours,
                        const std::function<void(int32_t row, uint8_t* into)>& fillRow);

// Sizes of the device-independent form at the bitmap's own depth: header plus
// colour table (2^bits entries for 8 bits or fewer), and the padded rows.
void GetDIBSizes(const TBitmap& bitmap, int32_t& infoHeaderSize, int32_t& imageSize);
// Fills info (header and colour table: the given palette's entries, else the
// bitmap's own, padded with black) and bits (bottom-up padded rows). Returns
// false when the bitmap is empty.
bool GetDIB(const TBitmap& bitmap, HPALETTE palette, void* info, void* bits);
// GetDIB's info alone, for a reader that takes the rows in place (they are
// the bitmap's own, bottom row first, Stride() apart).
bool GetDIBInfo(const TBitmap& bitmap, HPALETTE palette, void* info);

} // namespace plat

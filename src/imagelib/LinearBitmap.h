#pragma once
// TLinearBitmap: the image library's picture. One contiguous block of top-down
// packed rows in pf8bit (indices into a 256-entry B, G, R palette), pf16bit
// (16-bit little-endian grey), pf24bit (B, G, R) or pf32bit (B, G, R, x).
#include "imagelib/AssignObject.h"
#include "platform/core/Bitmap.h"
#include "platform/core/Exceptions.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kv {

class TBaseStream;
class TBitmapLoader;

class ELinearBitmap : public plat::Exception {
public:
    using plat::Exception::Exception;
    const char* ClassName() const override { return "ELinearBitmap"; }
};

// The library-wide grey ramp: 256 triplets, entry i = (i, i, i).
extern const uint8_t* const GrayPalette;

using plat::TPixelFormat;

class TLinearBitmap : public TAssignObject {
public:
    TLinearBitmap();
    explicit TLinearBitmap(const plat::TObject& source);
    ~TLinearBitmap() override;
    // An independent copy, as Assign makes it.
    TLinearBitmap(const TLinearBitmap& other)
        : TLinearBitmap(static_cast<const plat::TObject&>(other)) {}
    TLinearBitmap& operator=(const TLinearBitmap&) = delete;
    const char* ClassName() const override { return "TLinearBitmap"; }

    void Assign(const plat::TObject& source) override;
    void AssignTo(plat::TObject& dest) const override;
    virtual void Release();
    virtual void PackRows();

    // ELinearBitmap "Unsupported pixel format" / "Invalid bitmap size" (also when
    // a size product leaves 32 bits).
    void Allocate(int32_t width, int32_t height, TPixelFormat format);
    void TakeOver(TLinearBitmap& other);
    uint8_t* RowPointer(int32_t row) const { return Data + intptr_t(row) * BytesPerLine; }
    void Fill(uint8_t value);
    void FillColor(plat::TColor color);
    bool IsGrayScale() const;
    void ConvertTo(TPixelFormat format);
    void ResizeCanvas(int32_t width, int32_t height, plat::TColor color, int32_t rowOffset,
                      int32_t columnOffset);
    void StretchDrawDC(plat::HDC dc, const plat::TRect& rect, bool smooth) const;
    void StretchDraw(plat::TCanvas& canvas, const plat::TRect& rect, bool smooth) const;

    TBitmapLoader* LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);
    void LoadFromStream(TBaseStream& stream, const std::string& ext);
    void SaveToStream(TBaseStream& stream, const std::string& ext);

    int32_t Width = 0;
    int32_t Height = 0;
    TPixelFormat PixelFormat = plat::pfCustom;
    int32_t BytesPerLine = 0;
    int32_t PixelSize = 0;
    int32_t Size = 0;
    bool Present = false;
    // The buffers the bitmap owns, for reading and writing in place; only the
    // bitmap itself points them elsewhere.
    uint8_t* Data = nullptr;    // Size + 1 bytes
    uint8_t* Palette = nullptr; // 768 bytes, only while pf8bit

private:
    using TBuffer = std::unique_ptr<uint8_t[]>;
    // Owns buffer as the pixels (or the palette) and points Data (Palette) at it.
    void SetData(TBuffer buffer) noexcept;
    void SetPalette(TBuffer buffer) noexcept;
    void ImportBitmap(const plat::TBitmap& bitmap);
    void ImportAs24Bit(const plat::TBitmap& bitmap);
    // Takes over converted pixels (and palette) in place of the current ones.
    void Adopt(TBuffer data, TBuffer palette, TPixelFormat format) noexcept;
    void CopyRowsTo(plat::TBitmap& dest) const;

    TBuffer data_;
    TBuffer palette_;
};

// The upper-cased extension after the last "." when that comes after every "\",
// "/" and ":", else "".
std::string ExtractUpperExt(const std::string& fileName);

} // namespace kv

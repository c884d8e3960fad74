#pragma once
// TLinearGraphic: a platform graphic that owns one linear bitmap, so that
// pictures of the image library's formats can stand wherever the platform takes
// a graphic (drawing, assignment, files by extension).
#include "imagelib/LinearBitmap.h"
#include "platform/core/Graphic.h"

#include <string>

namespace kv {

class TLinearGraphic : public plat::TGraphic {
public:
    TLinearGraphic() = default;
    const char* ClassName() const override { return "TLinearGraphic"; }

    TLinearBitmap& Bitmap() { return bitmap_; }
    const TLinearBitmap& Bitmap() const { return bitmap_; }

    int32_t Width() const override { return bitmap_.Width; }
    int32_t Height() const override { return bitmap_.Height; }
    bool Empty() const override { return !bitmap_.Present; }
    // Resizes the canvas, keeping the other dimension (new pixels black).
    void SetWidth(int32_t w) override { bitmap_.ResizeCanvas(w, bitmap_.Height, 0, 0, 0); }
    void SetHeight(int32_t h) override { bitmap_.ResizeCanvas(bitmap_.Width, h, 0, 0, 0); }
    void Draw(plat::TCanvas& canvas, const plat::TRect& rect) const override;

    void Assign(const plat::TObject& source) override;
    void AssignTo(plat::TObject& dest) const override;

    // Without a fixed extension the streams hold Windows bitmaps, through a
    // temporary platform bitmap; with one, the bitmap's own handler for it.
    void SaveToStream(plat::TStream& stream) const override;
    void LoadFromStream(plat::TStream& stream) override;
    // The format follows the file name's extension.
    void SaveToFile(const std::string& fileName) const override;
    void LoadFromFile(const std::string& fileName) override;

protected:
    // The extension the per-format graphic classes fix ("PCX", "PNG"...); empty
    // for the plain class.
    virtual std::string StreamExtension() const { return ""; }

private:
    mutable TLinearBitmap bitmap_;
};

// A linear graphic whose streams hold one fixed format, as the per-format
// graphic classes of the handlers (PCX, PNG, MNG, HIPS) do.
class TFormatGraphic : public TLinearGraphic {
public:
    TFormatGraphic(std::string className, std::string extension)
        : className_(std::move(className)), extension_(std::move(extension)) {}
    const char* ClassName() const override { return className_.c_str(); }

protected:
    std::string StreamExtension() const override { return extension_; }

private:
    std::string className_;
    std::string extension_;
};

} // namespace kv

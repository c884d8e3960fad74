#pragma once
// The GIF image model: a TGIFImage owns its header (logical screen and global
// colour map), its frames (each with descriptor, local colour map, one byte per
// pixel and extensions) and writes them as a GIF87a/GIF89a file.
#include "gif/ColorMap.h"
#include "gif/GIFTypes.h"
#include "gif/Reduction.h"
#include "platform/core/Bitmap.h"
#include "platform/core/Graphic.h"
#include "platform/core/RowSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv {

class TGIFImage;
class TGIFSubImage;

enum TProgressStage { psStarting, psRunning, psEnding };
enum TGIFSeverity { gsInfo, gsWarning, gsError };
using TGIFProgressEvent =
    std::function<void(TProgressStage stage, int percent, const std::string& message)>;
using TGIFWarningEvent = std::function<void(TGIFSeverity severity, const std::string& message)>;

// Base of header, frames, extensions and trailer.
class TGIFItem {
public:
    explicit TGIFItem(TGIFImage* image) : image_(image) {}
    virtual ~TGIFItem() = default;
    TGIFItem(const TGIFItem&) = delete;
    TGIFItem& operator=(const TGIFItem&) = delete;
    // 1 for GIF87a, 2 when the item needs GIF89a.
    virtual int Version() const { return 1; }
    virtual void SaveToStream(plat::TStream& stream) const = 0;
    TGIFImage* Image() const { return image_; }

protected:
    void Warning(TGIFSeverity severity, const std::string& message) const;
    TGIFImage* image_;
};

class TGIFHeader final : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* image) : TGIFItem(image) {}
    // Zeroes the 7 descriptor bytes and empties the global map.
    void Clear();
    uint16_t Width() const { return width_; }
    uint16_t Height() const { return height_; }
    void SetWidth(uint16_t w) { width_ = w; }
    void SetHeight(uint16_t h) { height_ = h; }
    uint8_t Packed() const { return packed_; }
    uint8_t BackgroundIndex() const { return background_; }
    uint8_t AspectRatio() const { return aspect_; }
    TGIFGlobalColorMap& ColorMap() { return colorMap_; }
    const TGIFGlobalColorMap& ColorMap() const { return colorMap_; }
    // The signature for the image's version, the 7 descriptor bytes with the
    // packed fields recomputed from every colour map, then the global table.
    void SaveToStream(plat::TStream& stream) const override;

private:
    uint16_t width_ = 0, height_ = 0;
    // Recomputed and kept by every save, so it is the byte last written.
    mutable uint8_t packed_ = 0;
    uint8_t background_ = 0, aspect_ = 0;
    TGIFGlobalColorMap colorMap_;
};

// Extension blocks: every one requires GIF89a. The save road writes none.
class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* frame);
    int Version() const override { return 2; }
    virtual uint8_t Label() const = 0;
    TGIFSubImage* Frame() const { return frame_; }

private:
    TGIFSubImage* frame_;
};

// A comment: text in data sub-blocks.
class TGIFCommentExtension final : public TGIFExtension {
public:
    TGIFCommentExtension(TGIFSubImage* frame, std::string text)
        : TGIFExtension(frame), text_(std::move(text)) {}
    uint8_t Label() const override { return 0xFE; }
    const std::string& Text() const { return text_; }
    void SaveToStream(plat::TStream& stream) const override;

private:
    std::string text_;
};

class TGIFSubImage final : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage* image);
    ~TGIFSubImage() override;

    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Setting a bound grows the owning image's logical screen to cover the
    // frame. Raises GIFException "Image dimensions exceed GIF limits" past the
    // 16-bit sizes of the file.
    void SetWidth(int32_t w) { SetBound(left_, w, true); }
    void SetHeight(int32_t h) { SetBound(top_, h, false); }
    uint8_t Packed() const { return packed_; }
    TGIFLocalColorMap& ColorMap() { return colorMap_; }
    const TGIFLocalColorMap& ColorMap() const { return colorMap_; }
    // One index per pixel, rows top to bottom, no padding.
    const std::vector<uint8_t>& Pixels() const { return pixels_; }
    std::vector<uint8_t>& Pixels() { return pixels_; }
    // The bitmap the frame was made from (a copy, or the reduced bitmap).
    const plat::TBitmap* Bitmap() const { return bitmap_.get(); }
    std::vector<std::unique_ptr<TGIFExtension>>& Extensions() { return extensions_; }
    const std::vector<std::unique_ptr<TGIFExtension>>& Extensions() const { return extensions_; }

    bool Empty() const { return pixels_.empty() || width_ == 0 || height_ == 0; }
    void Clear();
    // 2 when the colour map is sorted or the frame has extensions.
    int Version() const override;
    // Makes the frame from a platform bitmap: a copy of a 1-, 4- or 8-bit one,
    // else the image's colour reduction of it (which leaves source 24-bit, see
    // ReduceBitmap). Raises GIFException "Color table overflow" for more than 256
    // colours on the rdNone road; the reduction's and platform's errors
    // propagate. A source of another depth is switched to 24 bits in place:
    // that change of storage form is part of the contract.
    void Assign(plat::TBitmap& source);
    // What Assign makes of a 24-bit bitmap of width × height pixels whose
    // rows are handed over by rows instead (see ReduceRows), so the picture
    // need not be in memory; nor is the reduced picture kept as a bitmap
    // (Bitmap() is null). Not for rdNone, which keeps the picture's own
    // colours and so needs the picture.
    void AssignRows(int32_t width, int32_t height, const TBgrRows& rows);
    // What Assign makes of a 1-, 4- or 8-bit bitmap whose indices (Indexed
    // rows of those depths) and colours rows gives: the indices as they are,
    // the colour map its palette; Bitmap() is null.
    void AssignIndices(plat::IRowSource& rows);
    // A copy of another frame.
    void Assign(const TGIFSubImage& source);
    // Extensions, then (for a frame that is not empty) the descriptor with its
    // packed byte recomputed from the local map, the local table and the coded
    // pixels.
    void SaveToStream(plat::TStream& stream) const override;

private:
    void SetBound(int32_t origin, int32_t size, bool horizontal);
    void AllocatePixels();
    void ImportBitmap(plat::TPixelFormat format);
    void ImportRows(plat::TBitmap& bitmap, plat::TPixelFormat format);
    void Import24(plat::TBitmap& bitmap);
    void Progress(TProgressStage stage, int percent) const;

    int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    // Recomputed and kept by every save, so it is the byte last written.
    mutable uint8_t packed_ = 0;
    TGIFLocalColorMap colorMap_;
    std::vector<uint8_t> pixels_;
    std::vector<std::unique_ptr<TGIFExtension>> extensions_;
    std::unique_ptr<plat::TBitmap> bitmap_;
};

class TGIFTrailer final : public TGIFItem {
public:
    explicit TGIFTrailer(TGIFImage* image) : TGIFItem(image) {}
    void SaveToStream(plat::TStream& stream) const override;
};

class TGIFImage final : public plat::TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    const char* ClassName() const override { return "TGIFImage"; }

    TReductionMethod Reduction = rdWeb216;
    TDitherMethod Dithering = dtNearest;
    int32_t QuantizeBits = 8;
    TEncodingMethod Encoding = emLZW;
    TGIFProgressEvent OnProgress;
    TGIFWarningEvent OnWarning;

    // The logical screen size.
    int32_t Width() const override { return header_.Width(); }
    int32_t Height() const override { return header_.Height(); }
    void SetWidth(int32_t w) override;
    void SetHeight(int32_t h) override;
    bool Empty() const override { return frames_.empty(); }

    TGIFHeader& Header() { return header_; }
    const TGIFHeader& Header() const { return header_; }
    const std::vector<std::unique_ptr<TGIFSubImage>>& Images() const { return frames_; }
    // No frames, empty global map, screen 0 × 0.
    void Clear();
    // Appends a frame (taking it over) and returns its index.
    int Add(std::unique_ptr<TGIFSubImage> frame);
    // A platform graphic becomes a new frame; anything else raises GIFException
    // "Object type not supported for operation". A bitmap given as const is
    // reduced through a copy and stays as it is.
    int Add(const plat::TObject& source);
    // A bitmap becomes a new frame; one that is not 1, 4 or 8 bits is left
    // 24-bit by the reduction (TGIFSubImage::Assign).
    int Add(plat::TBitmap& source);
    // A frame made by TGIFSubImage::AssignRows.
    int AddRows(int32_t width, int32_t height, const TBgrRows& rows);
    // A frame made by TGIFSubImage::AssignIndices.
    int AddIndices(plat::IRowSource& rows);

    // From the image itself: nothing; from another TGIFImage: a frame-by-frame
    // copy; from a platform bitmap or graphic: one frame made from it, replacing
    // all content. A failed assignment leaves the image without frames.
    void Assign(const plat::TObject& source) override;
    // One frame made from the bitmap, as Add(plat::TBitmap&) makes it,
    // replacing all content; the save command's road.
    void Assign(plat::TBitmap& source);
    void AssignTo(plat::TObject& dest) const override;

    // Raises GIFException "Unsupported GIF version" (before writing anything)
    // when there are no frames. Writes header, frames, trailer.
    void SaveToStream(plat::TStream& stream) const override;
    // Reading GIF files is not part of this library: raises GIFException.
    void LoadFromStream(plat::TStream& stream) override;
    // Draws the first frame's bitmap.
    void Draw(plat::TCanvas& canvas, const plat::TRect& rect) const override;

    // The highest version any frame needs (0 without frames).
    int Version() const;
    // Colour resolution and bits per pixel over all maps, as the logical screen
    // descriptor's packed fields hold them (each may be -1 or 0 without maps).
    int ColorResolution() const;
    int BitsPerPixel() const;

    void Progress(TProgressStage stage, int percent, const std::string& message) const;
    void Warning(TGIFSeverity severity, const std::string& message) const;

private:
    // Clear, then add; a failed addition leaves the image without frames.
    template <class Source> void AssignFrame(Source& source);
    std::vector<std::unique_ptr<TGIFSubImage>> frames_;
    TGIFHeader header_;
    TGIFTrailer trailer_{this};
    friend class TGIFSubImage;
};

} // namespace kv

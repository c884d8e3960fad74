#pragma once
// Pages for the document tests: pictures held whole in any row layout, and
// pages whose rows are computed when asked, so a test of many large pages
// holds none of them.
#include "platform/core/RowSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kvtest {

// A picture held in memory, rows packed without padding.
class THeldPage : public plat::IRowSource {
public:
    THeldPage(int32_t width, int32_t height, plat::TRowLayout layout, double pixelsPerInch = 0);
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    const plat::TRowLayout& Layout() const override { return layout_; }
    double PixelsPerInch() const override { return ppi_; }
    const uint8_t* Row(int32_t y, uint8_t*) override { return RowData(y); }
    uint8_t* RowData(int32_t y) { return pixels_.data() + size_t(y) * rowBytes_; }
    size_t RowBytes() const { return rowBytes_; }

private:
    int32_t width_;
    int32_t height_;
    plat::TRowLayout layout_;
    double ppi_;
    size_t rowBytes_;
    std::vector<uint8_t> pixels_;
};

// A page whose row y is made by fill(y, row) into the caller's scratch.
class TComputedPage : public plat::IRowSource {
public:
    using TFill = std::function<void(int32_t y, uint8_t* row)>;
    TComputedPage(int32_t width, int32_t height, plat::TRowLayout layout, double pixelsPerInch,
                  TFill fill)
        : width_(width), height_(height), layout_(std::move(layout)), ppi_(pixelsPerInch),
          fill_(std::move(fill)) {}
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    const plat::TRowLayout& Layout() const override { return layout_; }
    double PixelsPerInch() const override { return ppi_; }
    const uint8_t* Row(int32_t y, uint8_t* scratch) override {
        fill_(y, scratch);
        return scratch;
    }

private:
    int32_t width_;
    int32_t height_;
    plat::TRowLayout layout_;
    double ppi_;
    TFill fill_;
};

plat::TRowLayout GreyLayout(int bits);
plat::TRowLayout RgbLayout();

// Line-art pictures (bits packed most significant first, 1 black), rows of
// (width + 7) / 8 bytes; bits past the width are random, as a producer may
// leave them.
enum class TLineArt { White, Black, Random, Sparse, Runs, Text, Stripes, Checker };
std::string LineArtName(TLineArt kind);
std::vector<uint8_t> MakeLineArt(TLineArt kind, int32_t width, int32_t height,
                                 std::mt19937& random);

// A smooth picture with a few hard edges, what JPEG is meant for; channels 1
// (grey) or 3 (R, G, B).
std::vector<uint8_t> MakePhoto(int32_t width, int32_t height, int channels, std::mt19937& random);

} // namespace kvtest

namespace kvtest {

// A page of a given layout and the colours it shows, R, G, B a pixel, rows top
// first, worked out here from how the picture was made.
struct TTestPicture {
    std::string name;
    std::shared_ptr<THeldPage> page;
    std::vector<uint8_t> rgb;
    bool lineArt = false;
    bool grey = false;
};

enum class TPictureKind {
    Grey1,             // line art, 0 black
    IndexedWhiteBlack, // line art, palette white then black
    IndexedBlackWhite, // line art, palette black then white
    Grey8,
    Rgb24,
    Bgr32,
    Bgr565,
    Indexed8,        // a colour palette: goes as colour
    IndexedRedBlue1, // 1 bit, not black and white: goes as colour
};
std::string PictureName(TPictureKind kind);
// Line-art kinds draw art; the others ignore it.
TTestPicture MakePicture(TPictureKind kind, int32_t width, int32_t height, double pixelsPerInch,
                         uint32_t seed, TLineArt art = TLineArt::Text);

} // namespace kvtest

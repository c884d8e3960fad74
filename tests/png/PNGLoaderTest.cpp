// The PNG and MNG writer, judged by libpng (pixels), zlib (filter choices)
// and pngcheck (the file as a whole).
#include "png/SyntheticImages.h"
#include "support/ExceptionText.h"
#include "support/KernelLevels.h"
#include "support/PngTestSupport.h"
#include "support/TempDir.h"

#include "formats/ImageLibrary.h"
#include "imagelib/LinearGraphic.h"
#include "png/PNGFilter.h"
#include "png/PNGLoader.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace {
using kvtest::Bytes;
using plat::TPixelFormat;

Bytes Save(kv::TLinearBitmap& bmp, const std::string& ext = "PNG") {
    kv::TMemStream out;
    kv::TPNGLoader loader;
    loader.SaveToStream(out, ext, bmp);
    return kvtest::StreamBytes(out);
}

std::string Types(const std::vector<kvtest::Chunk>& chunks) {
    std::string s;
    for (const auto& c : chunks)
        s += c.Type + " ";
    return s;
}

// pngcheck's verdict on a file written into a folder of our own.
void ExpectPngcheckAccepts(const Bytes& file) {
    kvtest::TempDir dir;
    const std::string name = dir.File("image.png");
    kvtest::WriteFileBytes(name, file);
    int status = -1;
    const std::string output =
        kvtest::RunCommand("pngcheck -q " + kvtest::Quote(name) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << output;
}

enum class Kind { Grey8, Indexed, IndexedTrailingBlackInUse, Grey16, Rgb24 };

struct ImageCase {
    Kind kind;
    int32_t width, height;
};

std::string KindName(Kind k) {
    switch (k) {
    case Kind::Grey8:
        return "Grey8";
    case Kind::Indexed:
        return "Indexed";
    case Kind::IndexedTrailingBlackInUse:
        return "IndexedTrailingBlackInUse";
    case Kind::Grey16:
        return "Grey16";
    case Kind::Rgb24:
        return "Rgb24";
    }
    return "";
}

// A random picture of the kind; the seed follows from the case.
void MakeImage(kv::TLinearBitmap& bmp, const ImageCase& c, unsigned seed) {
    std::mt19937 rng(seed);
    const TPixelFormat pf = c.kind == Kind::Grey16  ? plat::pf16bit
                            : c.kind == Kind::Rgb24 ? plat::pf24bit
                                                    : plat::pf8bit;
    bmp.Allocate(c.width, c.height, pf);
    // Smooth areas with noise compress like pictures; pure noise would not
    // exercise the matcher.
    for (int32_t i = 0; i <= bmp.Size - 1; ++i)
        bmp.Data[i] = uint8_t(rng() % 8 == 0 ? rng() : (i / 7) * 13);
    if (pf != plat::pf8bit) return;
    if (c.kind == Kind::Grey8) {
        std::memcpy(bmp.Palette, kv::GrayPalette, 768);
        return;
    }
    for (int i = 0; i < 768; ++i)
        bmp.Palette[i] = uint8_t(rng());
    if (c.kind == Kind::IndexedTrailingBlackInUse) {
        // Entries from 40 up are black, and the pixels use all of 0..199.
        std::memset(bmp.Palette + 3 * 40, 0, 768 - 3 * 40);
        for (int32_t i = 0; i < bmp.Size; ++i)
            bmp.Data[i] = uint8_t(bmp.Data[i] % 200);
        bmp.Data[0] = 199;
    }
}

class PngRoundTrip : public testing::TestWithParam<ImageCase> {};

TEST_P(PngRoundTrip, LibpngDecodesTheExactPixelsAndPngcheckAccepts) {
    const ImageCase& c = GetParam();
    const unsigned seed = unsigned(c.width * 1000 + c.height * 10 + int(c.kind));
    SCOPED_TRACE("seed " + std::to_string(seed));
    kv::TLinearBitmap bmp;
    MakeImage(bmp, c, seed);
    const Bytes file = Save(bmp);
    const kvtest::DecodedPng d = kvtest::DecodePng(file);
    ASSERT_EQ(d.Error, "");
    EXPECT_EQ(d.Width, uint32_t(c.width));
    EXPECT_EQ(d.Height, uint32_t(c.height));
    EXPECT_EQ(d.FilterMethod, 0);

    // The container's rows in PNG byte order.
    Bytes expected;
    for (int32_t y = 0; y < c.height; ++y) {
        const uint8_t* row = bmp.RowPointer(y);
        for (int32_t x = 0; x < c.width; ++x) {
            switch (bmp.PixelFormat) {
            case plat::pf24bit:
                expected.insert(expected.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
                break;
            case plat::pf16bit:
                expected.insert(expected.end(), {row[2 * x + 1], row[2 * x]});
                break;
            default:
                expected.push_back(row[x]);
            }
        }
    }
    EXPECT_TRUE(d.Pixels == expected);
    switch (c.kind) {
    case Kind::Grey8:
        EXPECT_EQ(d.ColorType, 0);
        EXPECT_EQ(d.BitDepth, 8);
        EXPECT_TRUE(d.Palette.empty());
        break;
    case Kind::Grey16:
        EXPECT_EQ(d.ColorType, 0);
        EXPECT_EQ(d.BitDepth, 16);
        break;
    case Kind::Rgb24:
        EXPECT_EQ(d.ColorType, 2);
        break;
    default: {
        EXPECT_EQ(d.ColorType, 3);
        uint8_t highest = 0;
        for (uint8_t p : expected)
            highest = std::max(highest, p);
        ASSERT_GT(d.Palette.size(), size_t(3 * highest));
        for (size_t i = 0; i < d.Palette.size() / 3; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(d.Palette[3 * i + k], bmp.Palette[3 * i + 2 - k]);
    }
    }
    const auto chunks = kvtest::SplitChunks(file);
    EXPECT_EQ(Types(chunks), c.kind == Kind::Indexed || c.kind == Kind::IndexedTrailingBlackInUse
                                 ? "IHDR PLTE IDAT IEND "
                                 : "IHDR IDAT IEND ");
    ExpectPngcheckAccepts(file);
}

std::vector<ImageCase> AllImageCases() {
    std::vector<ImageCase> cases;
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1},   {1, 9},   {9, 1},    {13, 5},
                                                 {64, 33}, {257, 3}, {301, 211}};
    for (Kind k :
         {Kind::Grey8, Kind::Indexed, Kind::IndexedTrailingBlackInUse, Kind::Grey16, Kind::Rgb24})
        for (auto [w, h] : sizes)
            cases.push_back({k, w, h});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Images, PngRoundTrip, testing::ValuesIn(AllImageCases()),
                         [](const auto& info) {
                             return KindName(info.param.kind) + "_" +
                                    std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST(PngWriter, LayoutOfA1x1TruecolourFile) {
    kv::TLinearBitmap bmp;
    bmp.Allocate(1, 1, plat::pf24bit);
    bmp.Data[0] = 1; // blue
    bmp.Data[1] = 2;
    bmp.Data[2] = 3;
    const Bytes file = Save(bmp);
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{137, 80, 78, 71, 13, 10, 26, 10}));
    const auto chunks = kvtest::SplitChunks(file);
    ASSERT_EQ(Types(chunks), "IHDR IDAT IEND ");
    EXPECT_EQ(chunks[0].Data, (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
    EXPECT_EQ(chunks[2].Crc, 0xAE426082u);
    EXPECT_EQ(Bytes(chunks[1].Data.begin(), chunks[1].Data.begin() + 2), (Bytes{0x78, 0xDA}));
    EXPECT_EQ(kvtest::InflateZlib(chunks[1].Data), (Bytes{0, 3, 2, 1}));
    size_t chunkBytes = 8;
    for (const auto& c : chunks)
        chunkBytes += 12 + c.Data.size();
    EXPECT_EQ(chunkBytes, file.size());
}

TEST(PngWriter, LargePictureStillHasExactlyOneIdat) {
    kv::TLinearBitmap bmp;
    bmp.Allocate(900, 700, plat::pf24bit);
    kvtest::FillPhoto(bmp, 8);
    const Bytes file = Save(bmp);
    const auto chunks = kvtest::SplitChunks(file);
    ASSERT_EQ(Types(chunks), "IHDR IDAT IEND ");
    EXPECT_GT(chunks[1].Data.size(), 65536u); // more than one buffer of the buffered stream
    EXPECT_EQ(kvtest::DecodePng(file).Error, "");
}

struct PaletteCase {
    const char* name;
    int lastColoured; // entries above this one are black; -1 all black
    uint8_t highestIndexUsed;
    size_t entries;
};

class PaletteCount : public testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteCount, DropsTrailingBlackThatNoPixelUses) {
    const PaletteCase& c = GetParam();
    kv::TLinearBitmap bmp;
    bmp.Allocate(16, 16, plat::pf8bit);
    std::memset(bmp.Palette, 0, 768);
    for (int i = 0; i <= c.lastColoured; ++i)
        bmp.Palette[3 * i + 1] = uint8_t(1 + i % 200);
    for (int32_t i = 0; i < 256; ++i)
        bmp.Data[i] = uint8_t(i % (c.highestIndexUsed + 1));
    const Bytes file = Save(bmp);
    const auto chunks = kvtest::SplitChunks(file);
    ASSERT_EQ(Types(chunks), "IHDR PLTE IDAT IEND ");
    EXPECT_EQ(chunks[1].Data.size(), 3 * c.entries);
    EXPECT_EQ(kvtest::DecodePng(file).Error, "");
    ExpectPngcheckAccepts(file);
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, PaletteCount,
    testing::Values(PaletteCase{"ColouredUpTo9", 9, 9, 10}, PaletteCase{"AllBlack", -1, 0, 1},
                    PaletteCase{"OnlyEntry0Coloured", 0, 0, 1},
                    PaletteCase{"AllColoured", 255, 3, 256},
                    // The pixels refer past the black tail: it is written as far as they reach.
                    PaletteCase{"BlackEntriesInUse", 9, 63, 64},
                    PaletteCase{"AllBlackButIndex200Used", -1, 200, 201}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngWriter, GreyRampIsGreyscaleAndOneChangedEntryMakesItIndexed) {
    kv::TLinearBitmap bmp;
    bmp.Allocate(5, 5, plat::pf8bit);
    for (int32_t i = 0; i < 25; ++i)
        bmp.Data[i] = uint8_t(i * 10);
    std::memcpy(bmp.Palette, kv::GrayPalette, 768);
    auto chunks = kvtest::SplitChunks(Save(bmp));
    EXPECT_EQ(Types(chunks), "IHDR IDAT IEND ");
    EXPECT_EQ(chunks[0].Data[9], 0);
    bmp.Palette[3 * 77] = 0;
    chunks = kvtest::SplitChunks(Save(bmp));
    EXPECT_EQ(Types(chunks), "IHDR PLTE IDAT IEND ");
    EXPECT_EQ(chunks[0].Data[9], 3);
    EXPECT_EQ(chunks[1].Data.size(), 3u * 256);
}

TEST(PngWriter, UnsupportedFormatsFailAfterTheSignature) {
    kv::TLinearBitmap rgba;
    rgba.Allocate(3, 3, plat::pf32bit);
    kv::TLinearBitmap empty;
    for (kv::TLinearBitmap* bmp : {&rgba, &empty}) {
        for (const char* ext : {"PNG", "MNG"}) {
            kv::TMemStream out;
            kv::TPNGLoader loader;
            EXPECT_EQ(
                kvtest::MessageOf<kv::ELinearBitmap>([&] { loader.SaveToStream(out, ext, *bmp); }),
                "Unsupported pixel format");
            EXPECT_EQ(out.GetSize(), 8);
        }
    }
}

// Two rows of grey pixels and the filter each row must get: the candidate
// with the smallest sum of magnitudes, the lower type on a tie.
struct FilterCase {
    const char* name;
    Bytes row0, row1; // row1 empty: a one-row picture
    Bytes types;
};

class FilterChoice : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterChoice, IsTheLowestScore) {
    const FilterCase& c = GetParam();
    const int32_t rows = c.row1.empty() ? 1 : 2;
    kv::TLinearBitmap bmp;
    bmp.Allocate(int32_t(c.row0.size()), rows, plat::pf8bit);
    std::memcpy(bmp.Palette, kv::GrayPalette, 768);
    std::memcpy(bmp.RowPointer(0), c.row0.data(), c.row0.size());
    if (rows == 2) std::memcpy(bmp.RowPointer(1), c.row1.data(), c.row1.size());
    const auto chunks = kvtest::SplitChunks(Save(bmp));
    ASSERT_EQ(Types(chunks), "IHDR IDAT IEND ");
    const auto data = kvtest::InflateZlib(chunks[1].Data);
    ASSERT_TRUE(data.has_value());
    Bytes types;
    for (int32_t y = 0; y < rows; ++y)
        types.push_back((*data)[size_t(y) * (c.row0.size() + 1)]);
    EXPECT_EQ(types, c.types);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FilterChoice,
    testing::Values(
        // Every candidate scores 0: None.
        FilterCase{"AllZeroIsNone", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0}},
        // Sub 103 ties Paeth (which predicts the left byte in a first row).
        FilterCase{"RampIsSub", {100, 101, 102, 103}, {}, {1}},
        // Up and Paeth both 0 on a repeated row; None wins the first row.
        FilterCase{"RepeatedRowIsUp", {7, 200, 13, 90}, {7, 200, 13, 90}, {0, 2}},
        // Halving: Average 64 against 120 for the others.
        FilterCase{"HalvingIsAverage", {64, 32, 16, 8}, {}, {3}},
        // Paeth takes the left byte where the row above is flat and the upper
        // byte where the left column is: 110 against 160.
        FilterCase{"MixedEdgesArePaeth", {0, 0, 50, 100}, {80, 80, 50, 100}, {1, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each vector filter kernel against the portable loops, row after row:
// random bytes, bytes near 0, 128 and 255 (where Paeth's distances tie and
// its third distance passes 255), every pixel width, rows shorter and longer
// than a vector and with a tail.
class FilterKernel : public testing::TestWithParam<plat::TKernelLevel> {};

TEST_P(FilterKernel, ChoosesAndFiltersAsThePortableLoops) {
    KV_SKIP_WITHOUT_LEVEL(GetParam());
    std::mt19937 rng(4711);
    const uint8_t extremes[] = {0, 1, 2, 126, 127, 128, 129, 253, 254, 255};
    int chosen[5] = {};
    for (const int bpp : {1, 2, 3, 4, 6, 8}) {
        for (const int32_t n : {1, 5, 31, 33, 40, 64 + 7, 2880}) {
            // Each filter keeps the kernel it took when it was made.
            const auto made = [&](plat::TKernelLevel level) {
                const plat::TKernelLevelGuard guard(level);
                return std::make_unique<kv::TRowFilter>(n, bpp);
            };
            const auto vector = made(GetParam());
            const auto portable = made(plat::TKernelLevel::Portable);
            ASSERT_EQ(vector->KernelLevel(), GetParam());
            ASSERT_EQ(portable->KernelLevel(), plat::TKernelLevel::Portable);
            Bytes prior(size_t(n), 0), raw(size_t(n), 0);
            for (int row = 0; row < 24; ++row) {
                for (auto& x : raw)
                    x = row % 2 ? extremes[rng() % std::size(extremes)] : uint8_t(rng());
                const kv::TRowFilter::TChoice a = vector->Choose(raw.data(), prior.data());
                const kv::TRowFilter::TChoice b = portable->Choose(raw.data(), prior.data());
                ASSERT_EQ(a.Type, b.Type) << "bpp " << bpp << " n " << n << " row " << row;
                ASSERT_EQ(Bytes(a.Bytes, a.Bytes + n), Bytes(b.Bytes, b.Bytes + n))
                    << "bpp " << bpp << " n " << n << " row " << row;
                ++chosen[a.Type];
                prior = raw;
            }
        }
    }
    // The rows were varied enough to compare every filter's bytes.
    for (int type = 0; type < 5; ++type)
        EXPECT_GT(chosen[type], 0) << "type " << type;
}

// The levels with a kernel of their own beside the portable one.
INSTANTIATE_TEST_SUITE_P(Levels, FilterKernel, testing::Values(plat::TKernelLevel::Avx2),
                         kvtest::KernelLevelName());

// An MNG file is the MNG signature, an MHDR, the PNG datastream and an MEND.
// Filter method 64 stores red and blue as differences from green; libpng,
// allowed MNG features, undoes them.
class MngWriter : public testing::TestWithParam<TPixelFormat> {
protected:
    // A random picture of the format; pf8bit gets a palette of random colours.
    static kv::TLinearBitmap Picture(TPixelFormat pf, bool grey = false) {
        kv::TLinearBitmap bmp;
        bmp.Allocate(37, 23, pf);
        std::mt19937 rng(31);
        for (int32_t i = 0; i < bmp.Size; ++i)
            bmp.Data[i] = uint8_t(rng());
        if (pf == plat::pf8bit) {
            for (int i = 0; i < 768; ++i)
                bmp.Palette[i] = grey ? kv::GrayPalette[i] : uint8_t(rng());
        }
        return bmp;
    }
};

TEST_P(MngWriter, FramesThePngDatastreamInMhdrAndMend) {
    const TPixelFormat pf = GetParam();
    kv::TLinearBitmap bmp = Picture(pf, true);
    const Bytes before(bmp.Data, bmp.Data + bmp.Size);
    const Bytes file = Save(bmp, "MNG");
    EXPECT_TRUE(Bytes(bmp.Data, bmp.Data + bmp.Size) == before) << "the container changed";
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{138, 77, 78, 71, 13, 10, 26, 10}));
    const auto chunks = kvtest::SplitChunks(file);
    ASSERT_EQ(Types(chunks), "MHDR IHDR IDAT IEND MEND ");
    // MHDR: width 37, height 23, 1 tick a second, one layer, one frame, one
    // tick of play time, simplicity profile 1.
    EXPECT_EQ(chunks[0].Data, (Bytes{0, 0, 0, 37, 0, 0, 0, 23, 0, 0, 0, 1, 0, 0,
                                     0, 1, 0, 0,  0, 1, 0, 0,  0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(Bytes(file.end() - 12, file.end()),
              (Bytes{0, 0, 0, 0, 'M', 'E', 'N', 'D', 0x21, 0x20, 0xF7, 0xD5}));
    const kvtest::DecodedPng d = kvtest::DecodePng(file, true);
    ASSERT_EQ(d.Error, "");
    EXPECT_EQ(d.FilterMethod, pf == plat::pf24bit ? 64 : 0);
    // The same pixels as the PNG.
    EXPECT_TRUE(d.Pixels == kvtest::DecodePng(Save(bmp, "PNG")).Pixels);
    // Between MHDR and MEND the chunks are byte for byte what the file held
    // before it had that framing: the PNG's own chunks where the filter method
    // is the same, IHDR with method 64 for truecolour.
    const Bytes inner(file.begin() + 8 + 40, file.end() - 12);
    const Bytes png = Save(bmp, "PNG");
    if (pf != plat::pf24bit) {
        EXPECT_TRUE(inner == Bytes(png.begin() + 8, png.end()));
    }
    EXPECT_EQ(inner[8 + 11], pf == plat::pf24bit ? 64 : 0); // IHDR filter method
}

// pngcheck accepts the file as MNG, and ImageMagick reads back the exact
// pixels: truecolour, grey and palette pictures.
TEST_P(MngWriter, MngReadersAcceptItWithTheExactPixels) {
    const TPixelFormat pf = GetParam();
    kv::TLinearBitmap bmp = Picture(pf);
    kvtest::TempDir dir;
    const std::string name = dir.File("picture.mng");
    {
        const Bytes file = Save(bmp, "MNG");
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    int status = -1;
    const std::string verdict = kvtest::RunCommand("pngcheck '" + name + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << verdict;

    // 16-bit grey is compared as 16-bit samples, most significant byte first;
    // the others as 8-bit red, green, blue.
    const std::string pixels = kvtest::RunCommand(
        "convert '" + name +
            (pf == plat::pf16bit ? "' -depth 16 -endian MSB gray:- 2>&1" : "' -depth 8 rgb:- 2>&1"),
        &status);
    ASSERT_EQ(status, 0) << pixels;
    std::string expected;
    for (int32_t y = 0; y < bmp.Height; ++y) {
        const uint8_t* row = bmp.RowPointer(y);
        for (int32_t x = 0; x < bmp.Width; ++x) {
            uint8_t r, g, b;
            if (pf == plat::pf8bit) {
                const uint8_t* bgr = bmp.Palette + 3 * row[x];
                b = bgr[0], g = bgr[1], r = bgr[2];
            } else if (pf == plat::pf16bit) {
                expected += {char(row[2 * x + 1]), char(row[2 * x])};
                continue;
            } else {
                b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
            }
            expected += {char(r), char(g), char(b)};
        }
    }
    EXPECT_EQ(pixels.size(), expected.size());
    EXPECT_TRUE(pixels == expected) << "ImageMagick reads other pixels";
}

INSTANTIATE_TEST_SUITE_P(Formats, MngWriter,
                         testing::Values(plat::pf24bit, plat::pf8bit, plat::pf16bit),
                         [](const auto& info) { return plat::PixelFormatName(info.param); });

TEST(PngWriter, NonSeekableStreamGetsTheSameBytes) {
    kv::TLinearBitmap bmp;
    bmp.Allocate(120, 80, plat::pf24bit);
    kvtest::FillScreenshot(bmp, 4);
    kv::TMemStream sink;
    kvtest::TPassStream pass(&sink);
    kv::TPNGLoader loader;
    loader.SaveToStream(pass, "PNG", bmp);
    EXPECT_TRUE(kvtest::StreamBytes(sink) == Save(bmp));
}

// The graphic classes save through the platform stream adapter, which is
// seekable: the IDAT length is patched in place, behind what the stream
// already held.
TEST(PngWriter, GraphicClassesWriteTheHandlersBytes) {
    kv::InitializeImageLibrary();
    for (const char* ext : {"PNG", "MNG"}) {
        SCOPED_TRACE(ext);
        kv::TFormatGraphic graphic(std::string("T") + ext + "Graphic", ext);
        graphic.Bitmap().Allocate(70, 30, plat::pf24bit);
        kvtest::FillScreenshot(graphic.Bitmap(), 2);
        plat::TMemoryStream stream;
        stream.WriteBuffer("lead", 4);
        graphic.SaveToStream(stream);
        Bytes expected{'l', 'e', 'a', 'd'};
        const Bytes file = Save(graphic.Bitmap(), ext);
        expected.insert(expected.end(), file.begin(), file.end());
        EXPECT_TRUE(stream.Bytes() == expected);
    }
}

TEST(PngWriter, WriteErrorsPropagate) {
    kv::TLinearBitmap bmp;
    bmp.Allocate(300, 300, plat::pf24bit);
    kvtest::FillPhoto(bmp, 5);
    for (size_t limit : {size_t(0), size_t(20), size_t(100)}) {
        kvtest::TFailingStream out(limit);
        kvtest::TPassStream pass(&out);
        kv::TPNGLoader loader;
        EXPECT_THROW(loader.SaveToStream(pass, "PNG", bmp), plat::EInOutError) << limit;
    }
}

TEST(PngWriter, SavesThroughTheRegistryByExtension) {
    kv::InitializeImageLibrary();
    kvtest::TempDir dir;
    kv::TLinearBitmap bmp;
    bmp.Allocate(50, 40, plat::pf24bit);
    kvtest::FillScreenshot(bmp, 6);
    bmp.SaveToFile(dir.File("shot.png"));
    bmp.SaveToFile(dir.File("shot.mng"));
    const Bytes png = kvtest::ReadFileBytes(dir.File("shot.png"));
    EXPECT_TRUE(png == Save(bmp));
    // Paeth wins most rows of a screenshot, some of them where two of its
    // predictions tie: libpng must read the very pixels back.
    const kvtest::DecodedPng decoded = kvtest::DecodePng(png);
    EXPECT_EQ(decoded.Error, "");
    Bytes rgb;
    for (int32_t y = 0; y < bmp.Height; ++y)
        for (int32_t x = 0; x < bmp.Width; ++x) {
            const uint8_t* p = bmp.RowPointer(y) + 3 * x;
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    EXPECT_TRUE(decoded.Pixels == rgb);
    EXPECT_EQ(kvtest::DecodePng(kvtest::ReadFileBytes(dir.File("shot.mng")), true).Error, "");
    kv::TPNGLoader loader;
    EXPECT_TRUE(loader.CanSave("PNG") && loader.CanSave("MNG") && !loader.CanSave("png"));
    EXPECT_EQ(loader.GetSaveFilter(), "Portable Network Graphics (*.png)|*.png|"
                                      "Multiple-image Network Graphics (*.mng)|*.mng");
}

} // namespace

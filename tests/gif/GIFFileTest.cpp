// The file layout of TGIFImage: the worked byte layouts, the version and packed
// fields, the import roads of each pixel format, and giflib and ImageMagick
// reading every file back.
#include "GifTestSupport.h"
#include "support/ExceptionText.h"
#include "support/ImageMagick.h"
#include "support/ParamName.h"
#include "support/Random.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace kvtest {
namespace {
using namespace kv;

// Reduction and dithering are set before Assign because the tests below show a non-palette source
// being reduced during Assign. The defaults, halftone 256 with Floyd-Steinberg, are what the
// worked layouts in this file assume.
std::vector<uint8_t> SaveBitmap(plat::TBitmap& bitmap, TReductionMethod reduction = rdHalftone256,
                                TDitherMethod dither = dtFloydSteinberg) {
    TGIFImage gif;
    gif.Reduction = reduction;
    gif.Dithering = dither;
    gif.Assign(bitmap);
    return SaveToBytes(gif);
}

const std::vector<plat::TPaletteEntry> BlackWhite = {{0, 0, 0, 0}, {255, 255, 255, 0}};

// The 14 bytes are the signature, a 0x0 logical screen, the packed byte 0x77, background 0 and
// aspect 0, followed at once by the 0x3B trailer. An empty bitmap gets no image descriptor and no
// data.
TEST(GIFFile, EmptySourceGivesFourteenBytes) {
    plat::TBitmap empty;
    EXPECT_EQ(SaveBitmap(empty),
              (std::vector<uint8_t>{'G', 'I', 'F', '8', '7', 'a', 0, 0, 0, 0, 0x77, 0, 0, 0x3B}));
}

TEST(GIFFile, OnePixelOneBitSourceGivesTheWorked35Bytes) {
    auto bitmap = MakeIndexed(plat::pf1bit, 1, 1, {0}, BlackWhite);
    // By the GIF layout: the signature; a 1x1 screen in little-endian order; screen packed 0x00
    // and background and aspect 0. Then 0x2C and a descriptor at 0,0 of size 1x1, whose packed
    // 0x80 announces a local table of 2^(0+1) = 2 entries. Then black and white, minimum code size
    // 2, one 2-byte sub-block 0x44 0x01, the terminator and 0x3B. The bytes 0x44 0x01 are clear 4
    // (100), pixel 0 (000) and end 5 (101), packed low bit first.
    EXPECT_EQ(SaveBitmap(*bitmap),
              (std::vector<uint8_t>{0x47, 0x49, 0x46, 0x38, 0x37, 0x61, 0x01, 0x00, 0x01,
                                    0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
                                    0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0xFF,
                                    0xFF, 0xFF, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B}));
}

// A palette source keeps its own table, padded to a power of two with zero
// triples; both packed bytes describe its size.
struct TableCase {
    plat::TPixelFormat format;
    // How many entries the source palette has, before padding.
    int entries;
    // Expected bytes 10 (screen packed) and 22 (descriptor packed).
    uint8_t screenPacked, framePacked;
    // Entries written after padding. It follows from the descriptor's size field, e.g. 0x83 & 7 =
    // 3 gives 2^(3+1) = 16.
    int tableEntries;
};
void PrintTo(const TableCase& c, std::ostream* out) {
    *out << plat::PixelFormatName(c.format) << " " << c.entries << " entries";
}
class GIFColorTable : public testing::TestWithParam<TableCase> {};

TEST_P(GIFColorTable, IsPaddedToAPowerOfTwo) {
    const TableCase& c = GetParam();
    std::vector<plat::TPaletteEntry> palette;
    // Each entry gets its own colour (10+i, 20+i, 30+i), so every written triple can be matched to
    // its source entry.
    for (int i = 0; i < c.entries; ++i)
        palette.push_back({uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i), 0});
    std::vector<uint8_t> indices;
    // The fifteen pixels cycle through the palette, so indices stay below entries. With 16 or 129
    // entries some entries go unused, yet the loop below still expects them in the table.
    for (int i = 0; i < 5 * 3; ++i)
        indices.push_back(uint8_t(i % c.entries));
    auto bitmap = MakeIndexed(c.format, 5, 3, indices, palette);
    const std::vector<uint8_t> file = SaveBitmap(*bitmap);
    // The table starts at byte 23: 13 header bytes, then 0x2C and a 9-byte descriptor. The file
    // must reach past the table before the loop and the code-size byte are read.
    ASSERT_GT(file.size(), 23u + 3 * size_t(c.tableEntries));
    EXPECT_EQ(file[10], c.screenPacked);
    EXPECT_EQ(file[22], c.framePacked);
    // Entries past the source palette must be zero triples. For example, 12 entries padded to 16
    // leave entries 12 to 15 as 0,0,0.
    for (int i = 0; i < c.tableEntries; ++i) {
        const uint8_t* e = &file[23 + 3 * size_t(i)];
        const std::vector<uint8_t> want =
            i < c.entries ? std::vector<uint8_t>{uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i)}
                          : std::vector<uint8_t>{0, 0, 0};
        EXPECT_EQ(std::vector<uint8_t>(e, e + 3), want) << "entry " << i;
    }
    // The byte after the table is the LZW minimum code size: the table's bit count, but at least
    // 2. A 0x82 table (8 entries) gives 3 and 0x87 gives 8, while tables of 2 or 4 entries give 2.
    EXPECT_EQ(file[23 + 3 * size_t(c.tableEntries)],
              c.tableEntries <= 4 ? 2 : int(c.framePacked & 7) + 1);

    // This image keeps its own Reduction and Dithering settings. A palette source must still keep
    // its table: giflib returns the source indices unchanged and exactly tableEntries colours.
    TempDir folder;
    TGIFImage gif;
    gif.Assign(*bitmap);
    gif.SaveToFile(folder.File("table.gif"));
    Decoded decoded;
    ASSERT_TRUE(DecodeWithGiflib(folder.File("table.gif"), decoded));
    EXPECT_EQ(decoded.indices, indices);
    EXPECT_EQ(int(decoded.colors.size()), c.tableEntries);
}
// 129 entries need the next power of two, 256, hence 0x77 and 0x87. The screen byte repeats the
// size in its colour-resolution and size fields but leaves the global-table bit clear. Two entries
// give a size field of 0, hence 0x00 and 0x80.
INSTANTIATE_TEST_SUITE_P(Cases, GIFColorTable,
                         testing::Values(TableCase{plat::pf4bit, 16, 0x33, 0x83, 16},
                                         TableCase{plat::pf4bit, 12, 0x33, 0x83, 16},
                                         TableCase{plat::pf8bit, 3, 0x11, 0x81, 4},
                                         TableCase{plat::pf8bit, 5, 0x22, 0x82, 8},
                                         TableCase{plat::pf8bit, 129, 0x77, 0x87, 256},
                                         TableCase{plat::pf1bit, 2, 0x00, 0x80, 2}),
                         kvtest::PrintedName());

TEST(GIFFile, ReducedRoadHasTheWorkedLayout) {
    std::vector<Rgb> pixels;
    for (int i = 0; i < 6 * 4; ++i)
        pixels.push_back({uint8_t(i * 10), uint8_t(200 - i * 7), uint8_t(i * 3)});
    auto bitmap = MakeBitmap24(6, 4, pixels);
    const std::vector<uint8_t> file = SaveBitmap(*bitmap);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF87a");
    // Bytes 6 to 21 hold a 6x4 screen, packed 0x77, background and aspect 0, then 0x2C and a
    // descriptor at 0,0 of size 6x4.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 6, file.begin() + 22),
              (std::vector<uint8_t>{6, 0, 4, 0, 0x77, 0, 0, 0x2C, 0, 0, 0, 0, 6, 0, 4, 0}));
    EXPECT_EQ(file[22], 0x87);
    const std::vector<plat::TPaletteEntry>& halftone = plat::HalftoneColors();
    // The table has 256 entries (0x87). If HalftoneColors holds fewer, the remaining triples must
    // be zero.
    for (size_t i = 0; i < 256; ++i) {
        const plat::TPaletteEntry want = i < halftone.size() ? halftone[i] : plat::TPaletteEntry{};
        EXPECT_EQ(file[23 + 3 * i], want.peRed);
        EXPECT_EQ(file[24 + 3 * i], want.peGreen);
        EXPECT_EQ(file[25 + 3 * i], want.peBlue);
    }
    // 23 + 768 is the first byte after 256 triples: the minimum code size 8.
    EXPECT_EQ(file[23 + 768], 0x08);
    EXPECT_EQ(file.back(), 0x3B);
}

TEST(GIFFile, MonochromeReductionWritesBlackWhiteThenBlack) {
    auto bitmap = MakeBitmap24(3, 1, {{0, 0, 0}, {255, 255, 255}, {200, 200, 200}});
    // Two of the three pixels are not pure black, and one of them is a grey.
    const std::vector<uint8_t> file = SaveBitmap(*bitmap, rdMonochrome);
    ASSERT_EQ(file[22], 0x87);
    // The table lists black then white. Every following byte up to the end of the 256-entry table
    // must be zero.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 23, file.begin() + 29),
              (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
    for (size_t i = 29; i < 23 + 768; ++i)
        ASSERT_EQ(file[i], 0) << "byte " << i;
}

TEST(GIFFile, SavingTwiceGivesIdenticalBytes) {
    std::vector<Rgb> pixels;
    std::mt19937 random(TestSeed(42));
    for (int i = 0; i < 37 * 23; ++i)
        pixels.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random())});
    auto bitmap = MakeBitmap24(37, 23, pixels);
    TGIFImage gif;
    gif.Reduction = rdHalftone256;
    gif.Dithering = dtFloydSteinberg;
    gif.Assign(*bitmap);
    // The second save must not depend on anything the first one changed, such as the packed bytes
    // that saving stores in the descriptors (next test).
    EXPECT_EQ(SaveToBytes(gif), SaveToBytes(gif));
}

TEST(GIFFile, DescriptorsHoldThePackedBytesLastWritten) {
    // Twelve zero entries pad to 16, so the packed bytes are 0x33 and 0x83, as in the table cases.
    auto bitmap =
        MakeIndexed(plat::pf4bit, 3, 2, {0, 1, 2, 3, 4, 5}, std::vector<plat::TPaletteEntry>(12));
    TGIFImage gif;
    gif.Assign(*bitmap);
    const std::vector<uint8_t> file = SaveToBytes(gif);
    // The packed bytes are read after SaveToBytes because they must agree with bytes 10 and 22 of
    // the file just written.
    EXPECT_EQ(gif.Header().Packed(), file[10]);
    EXPECT_EQ(gif.Images()[0]->Packed(), file[22]);
}

TEST(GIFFile, AnImageWithoutFramesIsRefusedBeforeAnyByte) {
    TGIFImage gif;
    plat::TMemoryStream stream;
    // With no frame the save fails with this message, and the stream must stay empty: no partial
    // header is written.
    EXPECT_EQ(MessageOf<GIFException>([&] { gif.SaveToStream(stream); }),
              "Unsupported GIF version");
    EXPECT_TRUE(stream.Bytes().empty());
}

TEST(GIFFile, TwoHundredFiftySevenColoursWithoutReductionOverflow) {
    std::vector<Rgb> pixels;
    // Red is i modulo 256 and green is i >> 8, so pixel 256 is (0, 1, 7) and differs from pixel 0
    // (0, 0, 7). That makes 257 distinct colours, one more than a table can hold.
    for (int i = 0; i < 257; ++i)
        pixels.push_back({uint8_t(i), uint8_t(i >> 8), 7});
    auto bitmap = MakeBitmap24(257, 1, pixels);
    TGIFImage gif;
    gif.Reduction = rdNone;
    // Without reduction the overflow is raised during Assign. The image is then left with no frame
    // at all rather than a partial one.
    EXPECT_EQ(MessageOf<GIFException>([&] { gif.Assign(*bitmap); }), "Color table overflow");
    EXPECT_TRUE(gif.Images().empty());
    EXPECT_TRUE(gif.Empty());
}

TEST(GIFFile, NoReductionListsColoursInOrderOfFirstAppearance) {
    // More than 8 colours, revisited, so the recent-colour ring and the map
    // search both answer.
    std::vector<Rgb> pixels;
    const int order[] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7,
                         9, 3, 2, 3, 8, 4, 6, 2, 6, 4, 3, 3, 0, 8};
    for (int v : order)
        pixels.push_back({uint8_t(v * 20), uint8_t(255 - v), uint8_t(v)});
    auto bitmap = MakeBitmap24(7, 4, pixels);
    TGIFImage gif;
    gif.Reduction = rdNone;
    gif.Assign(*bitmap);
    ASSERT_EQ(gif.Images().size(), 1u);
    const TGIFSubImage& frame = *gif.Images()[0];
    std::vector<int> firstSeen;
    for (int v : order)
        if (std::find(firstSeen.begin(), firstSeen.end(), v) == firstSeen.end())
            firstSeen.push_back(v);
    // firstSeen is 3, 1, 4, 5, 9, 2, 6, 8, 7, 0: ten colours, which must be the map's size.
    ASSERT_EQ(frame.ColorMap().Count(), int(firstSeen.size()));
    for (size_t i = 0; i < firstSeen.size(); ++i)
        EXPECT_EQ(frame.ColorMap().Color(int(i)),
                  plat::RGB(uint8_t(firstSeen[i] * 20), uint8_t(255 - firstSeen[i]),
                            uint8_t(firstSeen[i])));
    // Each pixel's index is the position of its value in firstSeen. For example, pixel 0 (value 3)
    // gets 0 and pixel 3 (value 1) gets 1.
    for (size_t i = 0; i < pixels.size(); ++i) {
        const int index =
            int(std::find(firstSeen.begin(), firstSeen.end(), order[i]) - firstSeen.begin());
        EXPECT_EQ(frame.Pixels()[i], index) << "pixel " << i;
    }
}

// Which sources are left 24-bit by the assignment.
struct FormatCase {
    plat::TPixelFormat before, after;
};
void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << plat::PixelFormatName(c.before) << " to " << plat::PixelFormatName(c.after);
}
class GIFSourceFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(GIFSourceFormat, AfterAssign) {
    const FormatCase& c = GetParam();
    auto bitmap = MakeBitmap24(4, 3, std::vector<Rgb>(12, Rgb{200, 10, 90}));
    bitmap->SetPixelFormat(c.before);
    // The colours are read after the format change, so the check covers only Assign changing no
    // colour. It says nothing about whether 15- or 16-bit storage kept (200, 10, 90) exactly.
    const std::vector<Rgb> before = PixelsOf(*bitmap);
    TGIFImage gif;
    gif.Reduction = rdHalftone256;
    gif.Assign(*bitmap);
    // Non-palette formats, pfDevice among them, are converted to 24-bit in the caller's own
    // bitmap, while 8-, 4- and 1-bit sources keep their format.
    EXPECT_EQ(bitmap->PixelFormat(), c.after);
    EXPECT_EQ(PixelsOf(*bitmap), before);
}
INSTANTIATE_TEST_SUITE_P(Formats, GIFSourceFormat,
                         testing::Values(FormatCase{plat::pf32bit, plat::pf24bit},
                                         FormatCase{plat::pf16bit, plat::pf24bit},
                                         FormatCase{plat::pf15bit, plat::pf24bit},
                                         FormatCase{plat::pfDevice, plat::pf24bit},
                                         FormatCase{plat::pf24bit, plat::pf24bit},
                                         FormatCase{plat::pf8bit, plat::pf8bit},
                                         FormatCase{plat::pf4bit, plat::pf4bit},
                                         FormatCase{plat::pf1bit, plat::pf1bit}),
                         kvtest::PrintedName());

// A bitmap handed over as const is reduced through a copy: it keeps its format,
// and the file is the one the in-place road writes.
TEST(GIFFile, ConstSourceStaysAsItIs) {
    std::vector<Rgb> pixels;
    for (int i = 0; i < 12; ++i)
        pixels.push_back(Rgb{uint8_t(20 * i), uint8_t(255 - 9 * i), uint8_t(7 * i)});
    auto bitmap = MakeBitmap24(4, 3, pixels);
    bitmap->SetPixelFormat(plat::pf32bit);
    // Same as SaveToBytes, but taking a non-const image.
    auto save = [](TGIFImage& gif) {
        plat::TMemoryStream stream;
        gif.SaveToStream(stream);
        return stream.Bytes();
    };
    TGIFImage fromConst;
    fromConst.Reduction = rdHalftone256;
    // The cast selects the const overload of Assign, which must leave the bitmap at pf32bit.
    fromConst.Assign(static_cast<const plat::TObject&>(*bitmap));
    EXPECT_EQ(bitmap->PixelFormat(), plat::pf32bit);
    TGIFImage inPlace;
    inPlace.Reduction = rdHalftone256;
    inPlace.Assign(*bitmap);
    EXPECT_EQ(bitmap->PixelFormat(), plat::pf24bit);
    // Both files are saved only after the in-place conversion, so the copy road must match the
    // in-place road byte for byte.
    EXPECT_EQ(save(fromConst), save(inPlace));
}

TEST(GIFFile, AnExtensionMakesTheFile89a) {
    const auto image = MakeFrameImage(3, 2, {0, 1, 2, 3, 2, 1}, 4);
    TGIFSubImage& frame = *image->Images()[0];
    // 300 characters cannot fit one GIF sub-block of at most 255 bytes, so giflib's read also
    // covers a comment split across sub-blocks.
    frame.Extensions().push_back(
        std::make_unique<TGIFCommentExtension>(&frame, std::string(300, 'x')));
    TempDir folder;
    image->SaveToFile(folder.File("comment.gif"));
    const std::vector<uint8_t> file = ReadFileBytes(folder.File("comment.gif"));
    // The extension alone switches the signature. Every other file in these tests is 87a.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
    Decoded decoded;
    ASSERT_TRUE(DecodeWithGiflib(folder.File("comment.gif"), decoded));
    EXPECT_EQ(decoded.indices, (std::vector<uint8_t>{0, 1, 2, 3, 2, 1}));
}

TEST(GIFFile, OneBitSourceWithoutPaletteSavesBlackAndWhite) {
    // An empty palette makes MakeIndexed set none, so the bitmap keeps whatever palette the 1-bit
    // format gives it.
    auto bitmap = MakeIndexed(plat::pf1bit, 3, 1, {0, 1, 0}, {});
    const std::vector<uint8_t> file = SaveBitmap(*bitmap);
    // 0x80 is a local table of two entries, which must be black then white.
    EXPECT_EQ(file[22], 0x80);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 23, file.begin() + 29),
              (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
}

TEST(GIFFile, FramesBeyondSixteenBitSizesAreRefused) {
    plat::TBitmap wide;
    wide.SetPixelFormat(plat::pf8bit);
    // One pixel more than the 16-bit width field of a descriptor can hold.
    wide.SetSize(65536, 1);
    TGIFImage gif;
    EXPECT_EQ(MessageOf<GIFException>([&] { gif.Assign(wide); }),
              "GIF pictures are at most 65535 pixels wide");
    EXPECT_TRUE(gif.Images().empty());
}

TEST(GIFFile, AnEmptyReductionLeavesTheImageWithoutFrames) {
    auto bitmap = MakeBitmap24(2, 2, std::vector<Rgb>(4));
    TGIFImage gif;
    gif.Reduction = rdCustomPalette; // no palette: the reduction is empty
    // The failure is the platform's scan-line error, not a GIF exception. Either way no frame is
    // left behind and the width stays 0.
    EXPECT_EQ(MessageOf<plat::EInvalidGraphicOperation>([&] { gif.Assign(*bitmap); }),
              "Scan line index out of range");
    EXPECT_TRUE(gif.Images().empty());
    EXPECT_EQ(gif.Width(), 0);
}

TEST(GIFFile, AddingSomethingThatIsNoGraphicIsRefused) {
    struct NotAGraphic : plat::TObject {
        const char* ClassName() const override { return "NotAGraphic"; }
    } thing;
    TGIFImage gif;
    EXPECT_EQ(MessageOf<GIFException>([&] { gif.Add(thing); }),
              "Object type not supported for operation");
}

TEST(GIFFile, AssigningAnotherGIFImageCopiesIt) {
    const auto image = MakeFrameImage(5, 5, std::vector<uint8_t>(25, 3), 7);
    TGIFImage copy;
    copy.Assign(*image);
    EXPECT_EQ(SaveToBytes(copy), SaveToBytes(*image));
    // Self-assignment must leave the image as it was, so its bytes still match the source's.
    copy.Assign(copy);
    EXPECT_EQ(SaveToBytes(copy), SaveToBytes(*image));
}

TEST(GIFFile, ProgressReportsConvertingAndSaving) {
    auto bitmap = MakeBitmap24(2, 70, std::vector<Rgb>(140, Rgb{1, 2, 3}));
    TGIFImage gif;
    std::vector<std::string> seen;
    gif.OnProgress = [&](TProgressStage stage, int percent, const std::string& message) {
        seen.push_back(message + " " + std::to_string(int(stage)) + " " + std::to_string(percent));
    };
    gif.Assign(*bitmap);
    SaveToBytes(gif);
    // The whole sequence is compared, so each call's stage, percentage, message and their order
    // are fixed. Assign produces a converting run from stage 0 to 2, and the save produces a
    // saving run.
    EXPECT_EQ(seen, (std::vector<std::string>{"Converting... 0 0", "Converting... 1 0",
                                              "Converting... 1 45", "Converting... 1 91",
                                              "Converting... 2 100", "Saving... 0 0",
                                              "Saving... 1 100", "Saving... 2 100"}));
}

// Random pictures of random sizes through the two import roads a palette can
// take: 24-bit without reduction (the colours in order of first appearance)
// and 8-bit sources with their own table. giflib must give back exactly the
// frame's indices and table; ImageMagick must read the file.
struct RandomCase {
    int32_t width, height;
    int colors;
    // True saves an 8-bit palette bitmap. False saves a 24-bit bitmap with rdNone.
    bool indexedSource;
};
void PrintTo(const RandomCase& c, std::ostream* out) {
    *out << c.width << "x" << c.height << " " << c.colors << " colours"
         << (c.indexedSource ? " indexed" : " rgb");
}
class GIFRandomRoundTrip : public testing::TestWithParam<RandomCase> {};

TEST_P(GIFRandomRoundTrip, DecodersReadTheFrame) {
    const RandomCase& c = GetParam();
    // The seed mixes all case fields, so each case has its own reproducible pixels.
    std::mt19937 random(
        TestSeed(uint32_t(c.width * 1000003 + c.height * 1009 + c.colors * 2 + c.indexedSource)));
    std::vector<Rgb> palette;
    // Red is the index, so up to 256 colours stay distinct and rdNone cannot merge two of them.
    for (int i = 0; i < c.colors; ++i)
        palette.push_back({uint8_t(i), uint8_t(random()), uint8_t(random())});
    std::vector<uint8_t> chosen(size_t(c.width) * size_t(c.height));
    for (size_t i = 0; i < chosen.size(); ++i)
        chosen[i] = uint8_t(i < size_t(c.colors) ? i : random() % c.colors);
    std::shuffle(chosen.begin(), chosen.end(), random);

    std::unique_ptr<plat::TBitmap> bitmap;
    TGIFImage gif;
    if (c.indexedSource) {
        std::vector<plat::TPaletteEntry> entries;
        for (const Rgb& p : palette)
            entries.push_back({p.r, p.g, p.b, 0});
        bitmap = MakeIndexed(plat::pf8bit, c.width, c.height, chosen, entries);
    } else {
        std::vector<Rgb> pixels;
        for (uint8_t i : chosen)
            pixels.push_back(palette[i]);
        bitmap = MakeBitmap24(c.width, c.height, pixels);
        // On the 24-bit road the table is built from the colours in order of first appearance.
        gif.Reduction = rdNone;
    }
    gif.Assign(*bitmap);
    TempDir folder;
    const std::string file = folder.File("random.gif");
    gif.SaveToFile(file);

    Decoded decoded;
    ASSERT_TRUE(DecodeWithGiflib(file, decoded));
    const TGIFSubImage& frame = *gif.Images()[0];
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    // Decoded indices are compared with the frame's pixels, not with chosen, because rdNone
    // renumbers the colours.
    EXPECT_EQ(decoded.indices, frame.Pixels());
    // giflib reports the padded power-of-two table, so only the frame's first Count entries are
    // compared.
    ASSERT_GE(int(decoded.colors.size()), frame.ColorMap().Count());
    for (int i = 0; i < frame.ColorMap().Count(); ++i) {
        const plat::TColor want = frame.ColorMap().Color(i);
        EXPECT_EQ(decoded.colors[size_t(i)],
                  (Rgb{plat::GetRValue(want), plat::GetGValue(want), plat::GetBValue(want)}));
    }
    // The pixels' colours are those of the source.
    for (size_t i = 0; i < chosen.size(); ++i)
        ASSERT_EQ(decoded.colors[decoded.indices[i]], palette[chosen[i]]) << "pixel " << i;
    // ImageMagick only has to read the file and report the frame's size as WxH.
    EXPECT_EQ(IdentifySize(file), std::to_string(c.width) + "x" + std::to_string(c.height));
}

std::vector<RandomCase> RandomCases() {
    std::mt19937 random(TestSeed(2024));
    std::vector<RandomCase> cases = {
        {1, 1, 2, false}, {1, 1, 2, true}, {257, 3, 256, false}, {256, 256, 256, true}};
    for (int i = 0; i < 16; ++i) {
        // `| 1` makes every width odd, from 1 to 321 (320 | 1).
        const int32_t w = (1 + int32_t(random() % 320)) | 1; // odd widths
        const int32_t h = 1 + int32_t(random() % 300);
        const int colors = 2 + int(random() % 255);
        // A case is skipped when it has fewer pixels than colours, so fewer than 16 random cases
        // may be added.
        if (int64_t(w) * h >= colors) cases.push_back({w, h, colors, i % 2 == 0});
    }
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Random, GIFRandomRoundTrip, testing::ValuesIn(RandomCases()),
                         kvtest::PrintedName());

} // namespace
} // namespace kvtest

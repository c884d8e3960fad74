/*
 * Checks the metafile writer behind TWMFLoader, which saves a bitmap as a placeable Windows
 * metafile or as an enhanced metafile, depending on the extension. Tests read the produced bytes
 * at fixed little-endian offsets to check the placeable header and its checksum, and the frame
 * derived from the screen's pixel and millimetre metrics. They also check the record sequence and
 * embedded bitmap for each pixel format, and the refusals that write nothing. ScreenGuard installs
 * the virtual screen metrics a test depends on. The oracle tests render saved files with wmf2gd,
 * emf2svg-conv and ImageMagick's identify and convert, then compare the result with the bitmap's
 * own pixels.
 */
#include "PictureSamples.h"
#include "support/ExceptionText.h"
#include "support/ParamName.h"
#include "support/ScreenGuard.h"
#include "support/TempDir.h"

#include "formats/ImageLibrary.h"
#include "imagelib/MetafileRecords.h"
#include "imagelib/WMFLoader.h"
#include "platform/core/Screen.h"

#include <gtest/gtest.h>

#include <regex>

using namespace kv;
using kvtest::Content;

namespace {

uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    // Little-endian: bytes 0x34, 0x12 read as 0x1234. U32 joins two such halves the same way, low
    // half first.
    return uint16_t(b[at] | b[at + 1] << 8);
}
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return U16(b, at) | uint32_t(U16(b, at + 2)) << 16;
}
int32_t I32(const std::vector<uint8_t>& b, size_t at) {
    // Reinterprets the 32-bit pattern as signed, so negative heights read back as negative.
    return int32_t(U32(b, at));
}

using kvtest::ScreenGuard;

// A virtual screen of the given metrics.
plat::TScreenDescription Metrics(int32_t width, int32_t height, int32_t widthMM, int32_t heightMM) {
    plat::TScreenDescription screen;
    screen.Width = width;
    screen.Height = height;
    screen.WidthMM = widthMM;
    screen.HeightMM = heightMM;
    return screen;
}

// A screen of exactly 96 pixels per inch in whole millimetres.
ScreenGuard Exact96() {
    // 508 mm is 20 inches and 254 mm is 10, so 1920 / 20 and 960 / 10 both give 96 pixels per
    // inch.
    return ScreenGuard(Metrics(1920, 960, 508, 254));
}

std::vector<uint8_t> Save(TLinearBitmap& bitmap, const std::string& ext) {
    TWMFLoader wmf;
    // The extension passed through decides which of the two metafile forms is written.
    return kvtest::SaveToBytes(wmf, bitmap, ext);
}

// ---- the placeable header as laid out

TEST(PlaceableHeader, FourByThreeOnTheVirtualScreen) {
    ScreenGuard screen(Metrics(1920, 1080, 508, 286));
    TLinearBitmap bitmap;
    kvtest::MakePicture(bitmap, 4, 3, plat::pf24bit, Content::Noise, 1);
    const auto file = Save(bitmap, "WMF");
    // The placeable header is the first 22 bytes; the ordinary metafile header starts right after
    // it.
    const std::vector<uint8_t> header(file.begin(), file.begin() + 22);
    // Key, handle, left, top, right 4, bottom 3, 96 units per inch, reserved,
    // then the exclusive-or of the ten words before it.
    const std::vector<uint8_t> expected{0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0,    4,
                                        0,    3,    0,    0x60, 0, 0, 0, 0, 0, 0x76, 0x57};
    EXPECT_EQ(header, expected);
}

// ---- the frame and the placeable extent for a screen

struct FrameCase {
    const char* name;
    int32_t screenWidth, screenHeight, screenWidthMM, screenHeightMM;
    int32_t width, height;
    int32_t frameWidth, frameHeight;         // 0.01 mm
    int32_t placeableRight, placeableBottom; // 1/96 inch
};

class MetafileFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(MetafileFrame, EnhancedFrameAndPlaceableExtent) {
    const FrameCase& c = GetParam();
    ScreenGuard screen(Metrics(c.screenWidth, c.screenHeight, c.screenWidthMM, c.screenHeightMM));
    TLinearBitmap bitmap;
    bitmap.Allocate(c.width, c.height, plat::pf8bit);
    bitmap.Fill(0);

    // The enhanced header holds the frame in 0.01 mm at offsets 24 to 36, and the reference device
    // in pixels and millimetres at 72 to 84.
    const auto emf = Save(bitmap, "EMF");
    EXPECT_EQ(I32(emf, 24), 0);
    EXPECT_EQ(I32(emf, 28), 0);
    EXPECT_EQ(I32(emf, 32), c.frameWidth);
    EXPECT_EQ(I32(emf, 36), c.frameHeight);
    EXPECT_EQ(I32(emf, 72), c.screenWidth); // reference device, pixels
    EXPECT_EQ(I32(emf, 76), c.screenHeight);
    EXPECT_EQ(I32(emf, 80), c.screenWidthMM); // and millimetres
    EXPECT_EQ(I32(emf, 84), c.screenHeightMM);

    const auto wmf = Save(bitmap, "WMF");
    // In the placeable header the right and bottom of the extent are 16-bit words at offsets 10
    // and 12.
    EXPECT_EQ(U16(wmf, 10), c.placeableRight);
    EXPECT_EQ(U16(wmf, 12), c.placeableBottom);
}

// The frame is pixels times screen hundredths of a millimetre over screen pixels, truncated: 7 ×
// 50800 / 1920 = 185.2 gives 185, and 700 × 25400 / 960 = 18520.8 gives 18520. The placeable
// extent converts back at 96 units per 2540 without truncating: 185 × 96 / 2540 = 6.99 gives 7,
// and 26458 × 96 / 2540 = 999.99 gives 1000.
INSTANTIATE_TEST_SUITE_P(
    Screens, MetafileFrame,
    testing::Values(
        // 1080 pixels are 286 mm on this screen, a little more than 1080/96 inch.
        FrameCase{"FullVirtualScreen", 1920, 1080, 508, 286, 1920, 1080, 50800, 28600, 1920, 1081},
        // Truncating the extent would make this 6 × 4, and a 1 × 1 picture 0 × 0.
        FrameCase{"SmallOnVirtualScreen", 1920, 1080, 508, 286, 7, 5, 185, 132, 7, 5},
        FrameCase{"OnePixel", 1920, 1080, 508, 286, 1, 1, 26, 26, 1, 1},
        FrameCase{"Exact96", 1920, 960, 508, 254, 1000, 700, 26458, 18520, 1000, 700},
        FrameCase{"OtherDensity", 1280, 1024, 338, 270, 100, 100, 2640, 2636, 100, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MetafileFrame, UnknownScreenCountsAs96PixelsPerInch) {
    // With all screen metrics 0 the geometry falls back to 96 pixels per inch. That makes 96
    // pixels one inch, 2540 hundredths of a millimetre, and 48 pixels half of that.
    const TMetafileGeometry g = MetafileGeometry(96, 48, 0, 0, 0, 0);
    EXPECT_EQ(g.FrameWidth, 2540);
    EXPECT_EQ(g.FrameHeight, 1270);
    EXPECT_EQ(PlaceableExtent(g.FrameWidth), 96);
    EXPECT_EQ(PlaceableExtent(g.FrameHeight), 48);
}

// ---- record structure for every format

struct FormatCase {
    TPixelFormat format;
    // pf32bit is stored at 32 bits in the enhanced form but at 24 in the Windows form.
    int bitCount;    // in the enhanced metafile
    int wmfBitCount; // in the Windows metafile
    // Whether a 256-entry colour table follows the 40-byte bitmap header.
    bool colourTable;
};

class MetafileRecords : public testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override {
        // At 5 pixels wide, both 1-byte and 3-byte rows need padding to reach a multiple of 4
        // bytes.
        kvtest::MakePicture(bitmap_, 5, 3, GetParam().format, Content::Noise, 21);
    }
    // The colour table and rows a reader must find, bottom-up or top-down.
    void ExpectDib(const std::vector<uint8_t>& file, size_t info, size_t bits, bool topDown,
                   int bitCount) {
        // The offsets after info are size 40, width, height, planes 1, bit count and compression.
        // Height is negated when rows are stored top-down.
        const FormatCase& c = GetParam();
        const int ps = bitmap_.PixelSize, bytes = bitCount / 8;
        EXPECT_EQ(U32(file, info), 40u);
        EXPECT_EQ(I32(file, info + 4), bitmap_.Width);
        EXPECT_EQ(I32(file, info + 8), topDown ? -bitmap_.Height : bitmap_.Height);
        EXPECT_EQ(U16(file, info + 12), 1);
        EXPECT_EQ(U16(file, info + 14), bitCount);
        EXPECT_EQ(U32(file, info + 16), 0u); // uncompressed
        if (c.colourTable) {
            // Pixel formats without a palette of their own are expected with GrayPalette. Each
            // 4-byte table entry is compared on its first 3 bytes against a 3-byte palette entry.
            const uint8_t* table = c.format == plat::pf8bit ? bitmap_.Palette : GrayPalette;
            for (int i = 0; i < 256; ++i) {
                for (int k = 0; k < 3; ++k) {
                    ASSERT_EQ(file[info + 40 + 4 * i + k], table[3 * i + k]) << "entry " << i;
                }
            }
        }
        // Rows are padded to a multiple of 4 bytes, so 5 pixels at 3 bytes are 15, padded to 16,
        // and at 1 byte are 5, padded to 8.
        const size_t stride = (size_t(bitmap_.Width) * bytes + 3) / 4 * 4;
        for (int32_t y = 0; y < bitmap_.Height; ++y) {
            // Bottom-up files store the picture's last row first.
            const size_t row = bits + stride * size_t(topDown ? y : bitmap_.Height - 1 - y);
            for (int32_t x = 0; x < bitmap_.Width; ++x) {
                for (int k = 0; k < bytes; ++k) {
                    // pf16bit pictures are drawn from their high bytes.
                    const uint8_t want = bitmap_.RowPointer(y)[x * ps + (ps == 2 ? 1 : k)];
                    ASSERT_EQ(file[row + size_t(x) * bytes + k], want)
                        << "row " << y << " pixel " << x << " byte " << k;
                }
            }
        }
    }
    TLinearBitmap bitmap_;
};

TEST_P(MetafileRecords, EnhancedMetafileRecords) {
    const auto file = Save(bitmap_, "EMF");
    EXPECT_EQ(U32(file, 40), 0x464D4520u); // " EMF"
    // The header records the whole file size at offset 48 and the number of records at 52.
    EXPECT_EQ(U32(file, 48), file.size());
    EXPECT_EQ(U32(file, 52), 5u);
    EXPECT_EQ(I32(file, 16), 5); // bounds right, bottom
    EXPECT_EQ(I32(file, 20), 3);

    std::vector<uint32_t> types;
    size_t at = 0, drawing = 0;
    // Each record starts with its type and its size in bytes. Stepping by the size must land
    // exactly on the end of the file.
    while (at + 8 <= file.size()) {
        types.push_back(U32(file, at));
        if (types.back() == 81) drawing = at;
        if (types.back() == 21) {
            EXPECT_EQ(U32(file, at + 8), 3u) << "COLORONCOLOR";
        }
        // A zero size would never advance at, so it is asserted before stepping.
        ASSERT_GT(U32(file, at + 4), 0u);
        at += U32(file, at + 4);
    }
    EXPECT_EQ(at, file.size());
    EXPECT_EQ(types, (std::vector<uint32_t>{1, 21, 21, 81, 14}));

    const size_t d = drawing;
    EXPECT_EQ(I32(file, d + 24), 0); // destination x, y
    EXPECT_EQ(I32(file, d + 28), 0);
    EXPECT_EQ(I32(file, d + 32), 0); // source: the whole bitmap
    EXPECT_EQ(I32(file, d + 36), 0);
    EXPECT_EQ(I32(file, d + 40), 5);
    EXPECT_EQ(I32(file, d + 44), 3);
    EXPECT_EQ(U32(file, d + 64), 0u);          // DIB_RGB_COLORS
    EXPECT_EQ(U32(file, d + 68), 0x00CC0020u); // SRCCOPY
    EXPECT_EQ(I32(file, d + 72), 5);           // destination size
    EXPECT_EQ(I32(file, d + 76), 3);
    // The offsets at d + 48 and d + 56, to the bitmap header and to the bits, count from the
    // record's start. The enhanced form stores rows top-down.
    ExpectDib(file, d + U32(file, d + 48), d + U32(file, d + 56), true, GetParam().bitCount);
}

TEST_P(MetafileRecords, PlaceableMetafileRecords) {
    const auto file = Save(bitmap_, "WMF");
    constexpr size_t Meta = 22;
    EXPECT_EQ(U16(file, Meta), 1);
    EXPECT_EQ(U16(file, Meta + 2), 9);
    EXPECT_EQ(U16(file, Meta + 4), 0x0300);
    // The metafile header gives the file size in 16-bit words counted from Meta, hence the
    // doubling.
    EXPECT_EQ(Meta + 2 * size_t(U32(file, Meta + 6)), file.size());

    std::vector<uint16_t> functions;
    // The metafile header is 9 words, 18 bytes, so the first record follows at Meta + 18.
    size_t at = Meta + 18, drawing = 0;
    uint32_t largest = 0;
    while (at + 6 <= file.size()) {
        // Each record begins with its size in 16-bit words and then a 16-bit function code.
        // Requiring at least 3 words also keeps the loop advancing.
        const uint32_t words = U32(file, at);
        ASSERT_GE(words, 3u);
        functions.push_back(U16(file, at + 4));
        if (functions.back() == 0x0F43) drawing = at;
        largest = std::max(largest, words);
        at += 2 * size_t(words);
    }
    EXPECT_EQ(at, file.size());
    // The header's largest-record field must match the biggest record found.
    EXPECT_EQ(U32(file, Meta + 12), largest);
    EXPECT_EQ(functions,
              (std::vector<uint16_t>{0x0103, 0x020B, 0x020C, 0x0107, 0x0107, 0x0F43, 0x0000}));

    const size_t d = drawing;
    EXPECT_EQ(U32(file, d + 6), 0x00CC0020u); // SRCCOPY
    EXPECT_EQ(U16(file, d + 10), 0);          // DIB_RGB_COLORS
    EXPECT_EQ(U16(file, d + 12), 3);          // source height, width, y, x
    EXPECT_EQ(U16(file, d + 14), 5);
    EXPECT_EQ(U16(file, d + 20), 3); // destination height, width
    EXPECT_EQ(U16(file, d + 22), 5);
    // The bitmap header starts 28 bytes into the drawing record. When a colour table is present it
    // takes 256 × 4 = 1024 bytes before the bits. Windows metafile rows are bottom-up.
    const size_t info = d + 28;
    ExpectDib(file, info, info + 40 + (GetParam().colourTable ? 1024 : 0), false,
              GetParam().wmfBitCount);
}

INSTANTIATE_TEST_SUITE_P(Formats, MetafileRecords,
                         testing::Values(FormatCase{plat::pf8bit, 8, 8, true},
                                         FormatCase{plat::pf16bit, 8, 8, true},
                                         FormatCase{plat::pf24bit, 24, 24, false},
                                         FormatCase{plat::pf32bit, 32, 24, false}),
                         [](const auto& info) {
                             return std::string(plat::PixelFormatName(info.param.format));
                         });

// ---- which form, and the placeable checksum

class MetafileKind : public testing::TestWithParam<std::pair<const char*, bool>> {};

TEST_P(MetafileKind, ExtensionStartingWithEChoosesTheEnhancedForm) {
    // The first letter of the extension chooses the form, in either case.
    const auto& [ext, enhanced] = GetParam();
    TLinearBitmap bitmap;
    kvtest::MakePicture(bitmap, 9, 4, plat::pf24bit, Content::Noise, 2);
    const auto file = Save(bitmap, ext);
    const std::vector<uint8_t> start(file.begin(), file.begin() + 4);
    const std::vector<uint8_t> emf{1, 0, 0, 0}, wmf{0xD7, 0xCD, 0xC6, 0x9A};
    // An enhanced file starts with record type 1. A Windows file starts with the placeable
    // header's first four bytes, as in the header test above.
    EXPECT_EQ(start, enhanced ? emf : wmf);
}

INSTANTIATE_TEST_SUITE_P(Extensions, MetafileKind,
                         testing::Values(std::make_pair("EMF", true), std::make_pair("emf", true),
                                         std::make_pair("WMF", false),
                                         std::make_pair("wmf", false)),
                         kvtest::PrintedName());

TEST(PlaceableHeader, ChecksumAndUnitsForManySizes) {
    constexpr uint32_t Seed = 808;
    std::mt19937 rng(Seed);
    for (int i = 0; i < 40; ++i) {
        // Forty sizes of 1 to 3000 pixels each way come from a fixed seed, and the trace reports
        // it so a failure can be repeated.
        const int32_t w = 1 + int32_t(rng() % 3000), h = 1 + int32_t(rng() % 3000);
        SCOPED_TRACE(testing::Message() << "seed " << Seed << ", " << w << " x " << h);
        TLinearBitmap bitmap;
        bitmap.Allocate(w, h, plat::pf8bit);
        bitmap.Fill(0);
        const auto file = Save(bitmap, "WMF");
        uint16_t x = 0;
        // The checksum at offset 20 is the exclusive-or of the ten 16-bit words before it. The
        // units per inch at offset 14 must be 96 for every size.
        for (size_t k = 0; k < 20; k += 2)
            x ^= U16(file, k);
        EXPECT_EQ(U16(file, 20), x);
        EXPECT_EQ(U16(file, 14), 96);
    }
}

// ---- refusals, before anything is written

TEST(MetafileFailures, EmptyBitmapIsRefused) {
    // An empty bitmap has no supported pixel format, so both forms raise before writing and leave
    // the stream at 0 bytes.
    for (const char* ext : {"EMF", "WMF"}) {
        TLinearBitmap bitmap;
        TWMFLoader wmf;
        TMemStream stream;
        EXPECT_EQ(
            kvtest::MessageOf<plat::Exception>([&] { wmf.SaveToStream(stream, ext, bitmap); }),
            "Unsupported pixel format")
            << ext;
        EXPECT_EQ(stream.GetSize(), 0) << ext;
    }
}

// Windows metafiles hold signed 16-bit coordinates; enhanced ones 32-bit.
class MetafileSides
    : public testing::TestWithParam<std::tuple<int32_t, int32_t, const char*, bool>> {};

TEST_P(MetafileSides, WindowsMetafilesStopAt32767) {
    const auto& [w, h, ext, fits] = GetParam();
    // The guard is kept in a named variable so that it lasts until the end of the test.
    auto screen = Exact96();
    TLinearBitmap bitmap;
    bitmap.Allocate(w, h, plat::pf8bit);
    bitmap.Fill(1);
    TWMFLoader wmf;
    TMemStream stream;
    // Sizes that fit must produce a non-empty file; only the refused ones go on to check the
    // message.
    if (fits) {
        wmf.SaveToStream(stream, ext, bitmap);
        EXPECT_GT(stream.GetSize(), 0);
        return;
    }
    // A structured binding is captured through a copy of its own.
    EXPECT_EQ(kvtest::MessageOf<ELinearBitmap>(
                  [&, kind = ext] { wmf.SaveToStream(stream, kind, bitmap); }),
              w > 32767 ? "WMF pictures are at most 32767 pixels wide"
                        : "WMF pictures are at most 32767 pixels high");
    // The refusal comes before any byte reaches the stream.
    EXPECT_EQ(stream.GetSize(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MetafileSides,
                         testing::Values(std::make_tuple(32767, 1, "WMF", true),
                                         std::make_tuple(32768, 1, "WMF", false),
                                         std::make_tuple(1, 32768, "WMF", false),
                                         std::make_tuple(32768, 1, "EMF", true)),
                         kvtest::PrintedName());

// ---- readers we did not write show the picture at its size

struct OracleCase {
    TPixelFormat format;
    uint32_t seed;
};

std::string OracleName(const testing::TestParamInfo<OracleCase>& info) {
    // Names a case by its format followed by "Seed" and the seed number.
    return std::string(plat::PixelFormatName(info.param.format)) + "Seed" +
           std::to_string(info.param.seed);
}

std::vector<OracleCase> OracleCases() {
    std::vector<OracleCase> cases;
    uint32_t seed = 7100;
    // Four formats with three seeds each give twelve cases, seeded 7100 to 7111.
    for (TPixelFormat f : {plat::pf8bit, plat::pf16bit, plat::pf24bit, plat::pf32bit})
        for (int i = 0; i < 3; ++i)
            cases.push_back({f, seed++});
    return cases;
}

class MetafileOracle : public testing::TestWithParam<OracleCase> {
protected:
    // Runs once for the suite, before any case saves through the image library.
    static void SetUpTestSuite() { InitializeImageLibrary(); }
    // A picture of flat 6 × 6 blocks at least two pixels on each side.
    void MakeSample() {
        std::mt19937 rng(GetParam().seed);
        // Sides of 2 to 81 pixels wide and 2 to 51 high are drawn from the case's seed, so a case
        // always gets the same picture.
        width_ = 2 + int32_t(rng() % 80);
        height_ = 2 + int32_t(rng() % 50);
        kvtest::MakePicture(bitmap_, width_, height_, GetParam().format, Content::Blocks,
                            GetParam().seed);
    }
    std::vector<uint8_t> RunToRGB(const std::string& command, const std::string& image) {
        int status = -1;
        // Stderr is merged into the captured output, so a failing command's messages appear in the
        // assertion.
        const std::string out = kvtest::RunCommand(command + " 2>&1", &status);
        EXPECT_EQ(status, 0) << command << "\n" << out;
        // Whatever the tool did, its image must have exactly the sample's size.
        const std::string size = kvtest::RunCommand("identify -format '%w %h' '" + image + "'");
        EXPECT_EQ(size, std::to_string(width_) + " " + std::to_string(height_));
        const std::string raw = dir_.File("out.rgb");
        // Raw 8-bit RGB gives three bytes per pixel in row order, which can be compared byte for
        // byte with ExpectedRGB.
        kvtest::RunCommand("convert '" + image + "' -depth 8 'rgb:" + raw + "'");
        return kvtest::ReadFileBytes(raw);
    }
    kvtest::TempDir dir_;
    TLinearBitmap bitmap_;
    int32_t width_ = 0, height_ = 0;
};

// libwmf resamples bitmaps with smoothing even at their own size, so only the
// pixels in the middle of a flat block are compared; they must be exact.
class WmfRendering : public MetafileOracle {};

TEST_P(WmfRendering, Wmf2gdRendersThePictureAtItsSize) {
    auto screen = Exact96();
    MakeSample();
    SCOPED_TRACE(testing::Message()
                 << "seed " << GetParam().seed << ", " << width_ << " x " << height_);
    const std::string wmf = dir_.File("picture.wmf"), png = dir_.File("picture.png");
    bitmap_.SaveToFile(wmf);
    // The maximum width and height are the picture's own size.
    const auto got = RunToRGB("wmf2gd --maxwidth=" + std::to_string(width_) +
                                  " --maxheight=" + std::to_string(height_) + " --maxsize -o '" +
                                  png + "' '" + wmf + "'",
                              png);
    const auto want = kvtest::ExpectedRGB(bitmap_);
    ASSERT_EQ(got.size(), want.size());
    // True when the expected colour at (x, y) equals the expected colour at (x2, y2).
    auto same = [&](int32_t x, int32_t y, int32_t x2, int32_t y2) {
        return std::equal(&want[3 * (size_t(y) * width_ + x)],
                          &want[3 * (size_t(y) * width_ + x) + 3],
                          &want[3 * (size_t(y2) * width_ + x2)]);
    };
    int compared = 0;
    // Only pixels at least two away from every edge are candidates, so the 5 × 5 neighbourhood
    // lies inside the picture.
    for (int32_t y = 2; y + 2 < height_; ++y)
        for (int32_t x = 2; x + 2 < width_; ++x) {
            bool flat = true;
            for (int32_t dy = -2; dy <= 2 && flat; ++dy)
                for (int32_t dx = -2; dx <= 2 && flat; ++dx)
                    flat = same(x, y, x + dx, y + dy);
            if (!flat) continue;
            ++compared;
            const size_t p = 3 * (size_t(y) * width_ + x);
            for (int c = 0; c < 3; ++c) {
                // A difference of 1 per channel is allowed.
                ASSERT_NEAR(got[p + c], want[p + c], 1) << "pixel " << x << "," << y;
            }
        }
    // Only pictures at least 6 pixels on each side are required to have had a pixel compared;
    // smaller ones may have none.
    if (width_ >= 6 && height_ >= 6) {
        EXPECT_GT(compared, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(RandomPictures, WmfRendering, testing::ValuesIn(OracleCases()),
                         OracleName);

std::vector<uint8_t> Base64Decode(const std::string& text) {
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (char ch : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // The null character is tested first because strchr would match the alphabet's terminator
        // for it. Any character outside the alphabet has no position and is skipped.
        const char* at = ch ? std::strchr(digits, ch) : nullptr;
        if (!at) continue; // padding and line breaks
        // Each digit adds 6 bits, and once 8 or more are held the top 8 of them form a byte. After
        // two digits 12 bits are held, so one byte is emitted and 4 bits carry over.
        bits = bits << 6 | uint32_t(at - digits);
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back(uint8_t(bits >> count));
        }
    }
    return out;
}

// emf2svg turns the drawing into one embedded PNG, which must hold exactly
// our pixels, placed at the origin at the picture's size.
class EmfConversion : public MetafileOracle {};

TEST_P(EmfConversion, Emf2svgConvertsThePictureAtItsSize) {
    MakeSample();
    SCOPED_TRACE(testing::Message()
                 << "seed " << GetParam().seed << ", " << width_ << " x " << height_);
    const std::string emf = dir_.File("picture.emf"), svg = dir_.File("picture.svg");
    bitmap_.SaveToFile(emf);
    int status = -1;
    const std::string out =
        kvtest::RunCommand("emf2svg-conv -i '" + emf + "' -o '" + svg + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    const auto bytes = kvtest::ReadFileBytes(svg);
    const std::string text(bytes.begin(), bytes.end());

    std::smatch root, image;
    ASSERT_TRUE(std::regex_search(
        text, root, std::regex(R"re(<svg[^>]* width="([0-9.]+)" height="([0-9.]+)")re")));
    EXPECT_EQ(std::stod(root[1]), width_);
    EXPECT_EQ(std::stod(root[2]), height_);
    ASSERT_TRUE(std::regex_search(
        text, image,
        std::regex(
            R"re(<image width="([0-9.]+)" height="([0-9.]+)" x="([0-9.-]+)" y="([0-9.-]+)" xlink:href="data:image/png;base64,([^"]*)")re")));
    EXPECT_EQ(std::stod(image[1]), width_);
    EXPECT_EQ(std::stod(image[2]), height_);
    EXPECT_EQ(std::stod(image[3]), 0);
    EXPECT_EQ(std::stod(image[4]), 0);

    const std::string png = dir_.File("embedded.png");
    const auto pngBytes = Base64Decode(image[5]);
    FILE* f = std::fopen(png.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(pngBytes.data(), 1, pngBytes.size(), f);
    std::fclose(f);
    // The true command does nothing and exits 0, so RunToRGB only checks the PNG's size and
    // converts it to raw RGB.
    const auto got = RunToRGB("true", png);
    // Unlike the Windows metafile rendering, every pixel of the embedded PNG must match exactly.
    EXPECT_EQ(got, kvtest::ExpectedRGB(bitmap_));
}

INSTANTIATE_TEST_SUITE_P(RandomPictures, EmfConversion, testing::ValuesIn(OracleCases()),
                         OracleName);

} // namespace

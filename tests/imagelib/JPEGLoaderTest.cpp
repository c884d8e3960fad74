/*
 * Tests how TJPEGLoader writes JPEG files by building seeded pictures and checking the bytes
 * against libjpeg. Decoding back through the support library checks size, component count and mean
 * pixel error. Reading the luminance table and the frame markers checks quality and baseline
 * coding, and a hand-driven libjpeg encode must match the whole file byte for byte. Further groups
 * check that non-24-bit pictures give the file of their pf24bit conversion and stay unchanged,
 * that SaveToFile picks the writer from the extension, and that empty bitmaps, libjpeg refusals
 * and failing streams reach the caller as exceptions.
 */
#include "PictureSamples.h"
#include "support/Decoders.h"
#include "support/ExceptionText.h"
#include "support/ParamName.h"
#include "support/TempDir.h"

#include "formats/ImageLibrary.h"
#include "imagelib/JPEGLoader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

using namespace kv;
using kvtest::Content;

namespace {

// ---- libjpeg as the reference decoder (the support library's), in the
// colour space the file is stored in: a grey file stays one component.

using Decoded = kvtest::TJpegFile;

Decoded Decode(const std::vector<uint8_t>& file) {
    return kvtest::ReadJpeg(file, false);
}

// libjpeg's own luminance table for a quality with baseline-limited values.
std::array<uint16_t, 64> ReferenceTable(int quality) {
    // jpeg_set_defaults reads in_color_space, so the colour space must be set before it; no image
    // is written, so the struct only serves to compute tables and is destroyed afterwards.
    jpeg_compress_struct c{};
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.in_color_space = JCS_RGB;
    c.input_components = 3;
    jpeg_set_defaults(&c);
    // TRUE forces baseline, clamping every entry to 1..255; at quality 50 libjpeg scales its
    // standard tables by 100%, so ReferenceTable(50) is that table unchanged.
    jpeg_set_quality(&c, quality, TRUE);
    std::array<uint16_t, 64> table{};
    // Table slot 0 holds the luminance table after jpeg_set_defaults.
    for (int i = 0; i < 64; ++i)
        table[i] = c.quant_tbl_ptrs[0]->quantval[i];
    jpeg_destroy_compress(&c);
    return table;
}

// Any 0xFF followed by the code counts, wherever it stands; entropy-coded data stuffs 0x00 after
// each 0xFF, so scan data cannot form a marker.
bool HasMarker(const std::vector<uint8_t>& file, uint8_t marker) {
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == marker) return true;
    return false;
}

// Mean absolute difference between what was decoded and what the picture
// shows (grey files against the grey level of each pixel).
double MeanError(const Decoded& d, const TLinearBitmap& bitmap) {
    const auto rgb = kvtest::ExpectedRGB(bitmap);
    double sum = 0;
    // A grey file has one sample per pixel, which is compared with all three expected channels; a
    // 2 x 1 picture gives 6 expected bytes and 6 differences.
    for (size_t p = 0; p < rgb.size() / 3; ++p)
        for (int c = 0; c < 3; ++c)
            sum += std::abs(
                int(d.samples[p * d.outputComponents + (d.outputComponents == 3 ? c : 0)]) -
                int(rgb[3 * p + c]));
    // Dividing by the byte count, not the pixel count, gives the mean error per channel.
    return sum / double(rgb.size());
}

// Sets B = G = R from the first byte of each pixel.
void MakeGrey(TLinearBitmap& bitmap) {
    for (int32_t y = 0; y < bitmap.Height; ++y)
        for (int32_t x = 0; x < bitmap.Width; ++x) {
            // Stepping by PixelSize leaves the fourth byte of a pf32bit pixel untouched; pixels
            // are stored blue, green, red, so blue is copied.
            uint8_t* p = bitmap.RowPointer(y) + size_t(x) * bitmap.PixelSize;
            p[1] = p[2] = p[0];
        }
}

// ---- component count, size and fidelity over the formats

struct Kind {
    const char* name;
    TPixelFormat format;
    // Chooses how the picture is prepared: a colour picture, a grey one made by MakeGrey, the grey
    // ramp palette, or a palette of grey entries in descending order.
    enum { Colour, Grey, GreyRamp, GreyOutOfOrder } look;
    // The number of components the decoded file must have.
    int components;
};

class JpegKinds : public testing::TestWithParam<std::tuple<Kind, uint32_t>> {};

TEST_P(JpegKinds, DecodeToTheirSizeComponentsAndPixels) {
    const auto& [kind, seed] = GetParam();
    std::mt19937 rng(seed);
    // Sides run from 1 to 90 by 1 to 50, so odd sizes and single-pixel rows or columns are
    // covered; the trace prints them with the seed on failure.
    const int32_t width = 1 + int32_t(rng() % 90), height = 1 + int32_t(rng() % 50);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << width << " x " << height);
    TLinearBitmap bitmap;
    kvtest::MakePicture(bitmap, width, height, kind.format, Content::Smooth, seed,
                        kind.look == Kind::GreyRamp);
    if (kind.look == Kind::Grey) MakeGrey(bitmap);
    // Every palette entry stays grey but the order is 255 down to 0, which is not the ramp, so the
    // file keeps three components.
    if (kind.look == Kind::GreyOutOfOrder)
        for (int i = 0; i < 256; ++i)
            bitmap.Palette[3 * i] = bitmap.Palette[3 * i + 1] = bitmap.Palette[3 * i + 2] =
                uint8_t(255 - i);

    TJPEGLoader jpeg;
    const Decoded d = Decode(kvtest::SaveToBytes(jpeg, bitmap, "JPG"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, width);
    EXPECT_EQ(d.height, height);
    EXPECT_EQ(d.components, kind.components);
    EXPECT_FALSE(d.progressive);
    // The bound is on the mean absolute error per channel, averaged over all pixels.
    EXPECT_LT(MeanError(d, bitmap), 2.5);
}

// pf16bit pixels hold only a grey level, so a one-component file is expected; test names join the
// kind and the seed, as in Pf24bitGreySeed32.
INSTANTIATE_TEST_SUITE_P(
    Formats, JpegKinds,
    testing::Combine(testing::Values(Kind{"Pf8bitGreyRamp", plat::pf8bit, Kind::GreyRamp, 1},
                                     Kind{"Pf8bitColour", plat::pf8bit, Kind::Colour, 3},
                                     // Grey, but not the ramp: only the ramp counts as grey.
                                     Kind{"Pf8bitGreyOutOfOrder", plat::pf8bit,
                                          Kind::GreyOutOfOrder, 3},
                                     Kind{"Pf16bit", plat::pf16bit, Kind::Colour, 1},
                                     Kind{"Pf24bitGrey", plat::pf24bit, Kind::Grey, 1},
                                     Kind{"Pf24bitColour", plat::pf24bit, Kind::Colour, 3},
                                     Kind{"Pf32bitGrey", plat::pf32bit, Kind::Grey, 1},
                                     Kind{"Pf32bitColour", plat::pf32bit, Kind::Colour, 3}),
                     testing::Values(31u, 32u, 33u)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "Seed" +
               std::to_string(std::get<1>(info.param));
    });

// ---- quality and baseline

class JpegQuality : public testing::TestWithParam<std::pair<int32_t, int>> {};

TEST_P(JpegQuality, UsesLibjpegsBaselineTablesForTheQuality) {
    const auto& [setting, quality] = GetParam();
    TLinearBitmap bitmap;
    kvtest::MakePicture(bitmap, 24, 16, plat::pf24bit, Content::Smooth, 5);
    TJPEGLoader jpeg;
    // Settings of 0 and -5 must give the tables of quality 90, while 1, 50 and 100 pass through
    // unchanged.
    jpeg.Quality = setting;
    const auto file = kvtest::SaveToBytes(jpeg, bitmap, "JPG");
    const Decoded d = Decode(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.luminance, ReferenceTable(quality));
    // 0xC0 starts a baseline frame and 0xC2 a progressive one; the file must have the first and
    // not the second.
    EXPECT_TRUE(HasMarker(file, 0xC0)) << "no baseline frame header";
    EXPECT_FALSE(HasMarker(file, 0xC2));
}

// Quality 0 or less means the default 90.
INSTANTIATE_TEST_SUITE_P(Settings, JpegQuality,
                         testing::Values(std::make_pair(0, 90), std::make_pair(-5, 90),
                                         std::make_pair(50, 50), std::make_pair(100, 100),
                                         std::make_pair(1, 1)),
                         kvtest::PrintedName());

// ---- the encoder settings, which the file alone does not show (the DCT)

// libjpeg driven by hand with the settings the handler promises: red, green,
// blue rows top first, floating-point DCT, baseline tables, grey as one
// component.
std::vector<uint8_t> ReferenceEncode(const TLinearBitmap& bitmap, int quality, bool grey) {
    auto rgb = kvtest::ExpectedRGB(bitmap);
    jpeg_compress_struct c{};
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer with malloc, which is why it is released with
    // std::free after the copy.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(bitmap.Width);
    c.image_height = JDIMENSION(bitmap.Height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    c.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&c, quality, TRUE);
    // Called after the quality so libjpeg switches its defaults to one grey component and converts
    // each RGB row to grey while coding.
    if (grey) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // ExpectedRGB packs rows with no padding, red first, top row first, so each row starts at
        // next_scanline * Width * 3.
        JSAMPROW row = rgb.data() + size_t(c.next_scanline) * bitmap.Width * 3;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

class JpegSettings : public testing::TestWithParam<bool> {};

TEST_P(JpegSettings, FileIsLibjpegsWithTheStatedSettings) {
    const bool grey = GetParam();
    TLinearBitmap bitmap;
    kvtest::MakePicture(bitmap, 45, 29, plat::pf24bit, Content::Capture, 12);
    if (grey) MakeGrey(bitmap);
    TJPEGLoader jpeg;
    // The handler is left at its default quality, which must be 90 for the files to match.
    EXPECT_EQ(kvtest::SaveToBytes(jpeg, bitmap, "JPG"), ReferenceEncode(bitmap, 90, grey));
}

INSTANTIATE_TEST_SUITE_P(Looks, JpegSettings, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Grey" : "Colour"; });

// ---- pictures that are not 24 bits: the file of their pf24bit conversion

class JpegConverted : public testing::TestWithParam<std::pair<TPixelFormat, bool>> {};

TEST_P(JpegConverted, WriteTheFileOfTheirPf24bitConversionAndStayUnchanged) {
    const auto& [format, greyRamp] = GetParam();
    TLinearBitmap bitmap;
    kvtest::MakePicture(bitmap, 37, 21, format, Content::Capture, 77, greyRamp);
    const auto before = kvtest::PixelBytes(bitmap);
    TLinearBitmap converted;
    // The copy is converted, so a later check on bitmap proves the handler did not convert the
    // caller's picture in place.
    converted.Assign(bitmap);
    converted.ConvertTo(plat::pf24bit);

    TJPEGLoader jpeg;
    EXPECT_EQ(kvtest::SaveToBytes(jpeg, bitmap, "JPG"),
              kvtest::SaveToBytes(jpeg, converted, "JPG"));
    EXPECT_EQ(bitmap.PixelFormat, format);
    EXPECT_EQ(kvtest::PixelBytes(bitmap), before);
}

INSTANTIATE_TEST_SUITE_P(Formats, JpegConverted,
                         testing::Values(std::make_pair(plat::pf8bit, false),
                                         std::make_pair(plat::pf8bit, true),
                                         std::make_pair(plat::pf16bit, false),
                                         std::make_pair(plat::pf32bit, false)),
                         kvtest::PrintedName());

// ---- file names

class JpegFiles : public testing::Test {
protected:
    // Runs once for the suite so that SaveToFile can find the writer registered for each
    // extension.
    static void SetUpTestSuite() { InitializeImageLibrary(); }
    kvtest::TempDir dir_;
};

TEST_F(JpegFiles, JpgAndJpegGiveTheSameFile) {
    TLinearBitmap bitmap;
    kvtest::MakePicture(bitmap, 40, 30, plat::pf24bit, Content::Capture, 9);
    bitmap.SaveToFile(dir_.File("a.jpg"));
    // The extension is matched without regard to case, and both spellings must produce identical
    // bytes.
    bitmap.SaveToFile(dir_.File("b.JPEG"));
    const auto jpg = kvtest::ReadFileBytes(dir_.File("a.jpg"));
    EXPECT_TRUE(Decode(jpg).ok);
    EXPECT_EQ(jpg, kvtest::ReadFileBytes(dir_.File("b.JPEG")));
}

TEST_F(JpegFiles, JpeHasNoSaver) {
    TLinearBitmap bitmap;
    kvtest::MakePicture(bitmap, 4, 4, plat::pf24bit, Content::Capture, 9);
    // The extension appears upper-case in the message, as ExtractUpperExt returns it.
    EXPECT_EQ(
        kvtest::MessageOf<EUnsupportedFileFormat>([&] { bitmap.SaveToFile(dir_.File("c.jpe")); }),
        "Unsupported file format: JPE");
}

// ---- failures

TEST(JpegFailures, EmptyBitmapIsRefusedBeforeWriting) {
    TLinearBitmap bitmap;
    TJPEGLoader jpeg;
    TMemStream stream;
    // A new TLinearBitmap has pfCustom, which the handler refuses as a pixel format.
    EXPECT_EQ(kvtest::MessageOf<ELinearBitmap>([&] { jpeg.SaveToStream(stream, "JPG", bitmap); }),
              "Unsupported pixel format");
    // An empty stream shows the refusal came before any byte was written.
    EXPECT_EQ(stream.GetSize(), 0);
}

// libjpeg's own refusal reaches the caller as an exception with its text,
// and the handler still works afterwards.
TEST(JpegFailures, LibjpegErrorsBecomeExceptions) {
    TLinearBitmap wide;
    // One pixel wider than libjpeg's default limit of 65500, so libjpeg itself reports the error.
    wide.Allocate(65501, 1, plat::pf8bit);
    wide.Fill(3);
    TJPEGLoader jpeg;
    TMemStream stream;
    EXPECT_EQ(kvtest::MessageOf<plat::Exception>([&] { jpeg.SaveToStream(stream, "JPG", wide); }),
              "Maximum supported image dimension is 65500 pixels");
    TLinearBitmap small;
    kvtest::MakePicture(small, 8, 8, plat::pf24bit, Content::Smooth, 1);
    // The same handler object must encode normally after the failure.
    EXPECT_TRUE(Decode(kvtest::SaveToBytes(jpeg, small, "JPG")).ok);
}

// Small pictures fail on the last write, large ones while libjpeg is still
// coding (its output buffer is 64 KiB); either way the stream's own error
// reaches the caller.
class JpegFailingTarget : public testing::TestWithParam<int32_t> {};

TEST_P(JpegFailingTarget, PassesTheStreamErrorOn) {
    TLinearBitmap bitmap;
    // Noise content compresses poorly, so the 500-side picture produces far more coded data than
    // the 8-side one.
    kvtest::MakePicture(bitmap, GetParam(), GetParam(), plat::pf24bit, Content::Noise, 3);
    TJPEGLoader jpeg;
    kvtest::FailingStream target(100);
    EXPECT_THROW(jpeg.SaveToStream(target, "JPG", bitmap), plat::EInOutError);
}

INSTANTIATE_TEST_SUITE_P(Sides, JpegFailingTarget, testing::Values(8, 500), kvtest::PrintedName());

} // namespace

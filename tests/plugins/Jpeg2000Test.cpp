// The JPEG 2000 plug-in, loaded as the program loads it: what it writes is
// decoded by OpenJPEG's own opj_decompress, what it reads is written by
// opj_compress.
#include "imagelib/ImageDLLLoader.h"
#include "imagelib/LinearBitmap.h"

#include "support/ExceptionText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

using namespace kv;
using kvtest::MessageOf;
namespace fs = std::filesystem;

namespace {

// A decoded picture: R, G, B bytes (or one grey byte) per pixel, top row first.
struct Decoded {
    // All three stay 0 when a file could not be read or decoded, so every width check on such a
    // result fails.
    int width = 0, height = 0, channels = 0;
    // Holds width*height*channels bytes, with each pixel's R, G, B (or its one grey byte) stored
    // together.
    std::string samples;
};

// Reads a binary PPM (P6) or PGM (P5) with a maxval of 255; header comments
// ("# ...", which opj_decompress writes) are skipped.
Decoded ReadPnm(const std::string& file) {
    const auto bytes = kvtest::ReadFileBytes(file);
    const std::string data(bytes.begin(), bytes.end());
    // The read position is shared with the token lambda. After the maxval token it rests on the
    // single whitespace byte that separates the header from the samples.
    size_t at = 0;
    // Skips whitespace and comment lines, then returns the run of non-space bytes. At the end of
    // the data it returns an empty string, which atoi turns into 0.
    auto token = [&] {
        for (;;) {
            while (at < data.size() && std::isspace(uint8_t(data[at])))
                ++at;
            // A comment is skipped up to its newline, and the next pass of the whitespace loop
            // consumes that newline.
            if (at < data.size() && data[at] == '#')
                at = data.find('\n', at);
            else
                break;
        }
        const size_t start = at;
        while (at < data.size() && !std::isspace(uint8_t(data[at])))
            ++at;
        return data.substr(start, at - start);
    };
    const std::string magic = token();
    Decoded d;
    d.width = std::atoi(token().c_str());
    d.height = std::atoi(token().c_str());
    const int maxval = std::atoi(token().c_str());
    // Only P6 and P5 are accepted. Any other magic leaves channels at 0, and the read then returns
    // an empty Decoded.
    d.channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    // Requiring at < size guarantees there is a separator byte to step over.
    if (d.channels == 0 || maxval != 255 || at >= data.size()) return {};
    // Exactly one byte is skipped after maxval. Skipping all whitespace would swallow leading
    // samples whose values are 9, 10, 13 or 32.
    d.samples = data.substr(at + 1);
    // For example, a 97 by 61 P6 must carry 97*61*3 = 17751 bytes. A truncated or padded body is
    // rejected rather than half compared.
    if (d.samples.size() != size_t(d.width) * size_t(d.height) * size_t(d.channels)) return {};
    return d;
}

// opj_decompress's picture of a file, or nothing when it refuses the file.
Decoded DecodeWithOpenJpeg(const std::string& file, const std::string& as = ".ppm") {
    // Any nonzero status, including this initial -1, is treated as refusal and yields an empty
    // Decoded.
    int status = -1;
    // The output sits beside the input with the extension appended, so a.jp2 becomes a.jp2.ppm.
    // opj_decompress picks its output format from that extension.
    const std::string out = file + as;
    // Paths are single-quoted for the shell, and stderr is merged into the captured output.
    kvtest::RunCommand("opj_decompress -quiet -i '" + file + "' -o '" + out + "' 2>&1", &status);
    if (status != 0) return {};
    return ReadPnm(out);
}

// Writes P6 for 3 channels and P5 for anything else, always with maxval 255. It does not check
// that the sample count matches the size.
void WritePnm(const std::string& file, const Decoded& d) {
    std::ofstream out(file, std::ios::binary);
    out << (d.channels == 3 ? "P6\n" : "P5\n") << d.width << " " << d.height << "\n255\n"
        << d.samples;
}

// Smooth shading with edges and a little noise, like a screen shot of a photo:
// neither trivially compressible nor noise. B, G, R rows.
TLinearBitmap NaturalPicture(int32_t w, int32_t h, uint32_t seed) {
    // A fixed seed makes the picture reproducible. The lossless test prints it on failure.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-4, 4);
    TLinearBitmap b;
    // In pf24bit rows each pixel is stored as B, G, R, as the three stores below show.
    b.Allocate(w, h, plat::pf24bit);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = b.RowPointer(y);
        for (int32_t x = 0; x < w; ++x, p += 3) {
            // A rectangle spanning from a quarter to half of the width and the middle third of the
            // height is lifted by 80 in red, which gives hard edges.
            const bool box = x > w / 4 && x < w / 2 && y > h / 3 && y < 2 * h / 3;
            // A smooth wave of amplitude 60 drives the other channels. Red is 128 plus the wave,
            // blue is a horizontal ramp minus half the wave, and green is a vertical ramp.
            const double wave = 60 * std::sin(x * 0.05) * std::cos(y * 0.07);
            const int r = int(128 + wave + (box ? 80 : 0)) + noise(rng);
            const int g = int(255.0 * y / h) + noise(rng);
            const int bl = int(255.0 * x / w - wave / 2) + noise(rng);
            // Clamping stops overflow from wrapping around. For example, red inside the box can
            // reach 128+60+80+4 = 272, which is stored as 255.
            p[0] = uint8_t(std::clamp(bl, 0, 255));
            p[1] = uint8_t(std::clamp(g, 0, 255));
            p[2] = uint8_t(std::clamp(r, 0, 255));
        }
    }
    return b;
}

// Builds an 8-bit picture with a random palette and indices that step up every 7 pixels with a
// small jitter, so the colours it shows jump from pixel to pixel.
TLinearBitmap PalettePicture(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    TLinearBitmap b;
    b.Allocate(w, h, plat::pf8bit);
    // 768 bytes is 256 entries of 3 bytes each, in the B, G, R order that RGBOf reads.
    for (int i = 0; i < 768; ++i)
        b.Palette[i] = uint8_t(rng());
    for (int32_t i = 0; i < b.Size; ++i)
        b.Data[i] = uint8_t((i / 7 + rng() % 3) & 255);
    return b;
}

// The R, G, B bytes the picture shows.
std::string RGBOf(const TLinearBitmap& b) {
    // Turns stored B, G, R into R, G, B and looks 8-bit pixels up in the palette, so the result
    // compares directly with a decoded P6 body.
    std::string rgb;
    for (int32_t y = 0; y < b.Height; ++y) {
        const uint8_t* row = b.RowPointer(y);
        for (int32_t x = 0; x < b.Width; ++x) {
            const uint8_t* bgr =
                b.PixelFormat == plat::pf8bit ? b.Palette + 3 * row[x] : row + 3 * x;
            rgb += char(bgr[2]);
            rgb += char(bgr[1]);
            rgb += char(bgr[0]);
        }
    }
    return rgb;
}

double MeanAbsoluteError(const std::string& a, const std::string& b) {
    // Different sizes or an empty decode return 1e9, far above any tolerance. A refused file
    // therefore fails the error checks instead of looking perfect.
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
    // The mean is taken over every byte, so the result is in sample levels out of 255.
    return sum / double(a.size());
}

class Jpeg2000Plugin : public testing::Test {
protected:
    void SetUp() override {
        // Copies the built module into an otherwise empty folder under the name the program uses,
        // then scans that folder the way the program does.
        fs::copy_file(JASPERLIB_MODULE, modules_.File("JasPerLib.so"));
        ASSERT_TRUE(loader_.ScanDLLs(modules_.Path().string()));
    }
    std::string Save(TLinearBitmap& picture, const std::string& name) {
        const std::string file = out_.File(name);
        // The format comes from the upper-case extension, so a.j2k is saved as J2K. Whatever
        // loader_.Options holds at the time of the call applies.
        loader_.SaveToFile(file, ExtractUpperExt(file), picture);
        return file;
    }
    // What a failure's message adds: the file and the module.
    std::string Naming(const char* doing, const std::string& file) const {
        // The text must match the loader's suffix character for character, because the tests
        // compare whole messages.
        return std::string(" (") + doing + " \"" + file + "\" with the plug-in module \"" +
               modules_.File("JasPerLib.so") + "\")";
    }

    // modules_ holds only the plug-in, so the scan finds nothing else. out_ receives every file
    // the tests write.
    kvtest::TempDir modules_, out_;
    TImageDLLLoader loader_;
};

} // namespace

TEST_F(Jpeg2000Plugin, OffersOneEntryForBothNames) {
    // A single filter entry lists both extensions, and both upper-case names can be saved.
    EXPECT_EQ(loader_.GetSaveFilter(), "JPEG 2000 (*.jp2,*.j2k)|*.jp2;*.j2k");
    EXPECT_EQ(loader_.GetLoadFilter(), "JPEG 2000 (*.jp2,*.j2k)|*.jp2;*.j2k");
    EXPECT_TRUE(loader_.CanSave("JP2"));
    EXPECT_TRUE(loader_.CanSave("J2K"));
    EXPECT_FALSE(loader_.CanSave("JPG"));
}

// Without a rate the plug-in writes losslessly: OpenJPEG decodes the very
// pixels, for both containers, both pixel formats and odd sizes.
struct LosslessCase {
    const char* name;
    const char* file;
    bool palette;
    int32_t width, height;
};

class Jpeg2000Lossless : public Jpeg2000Plugin, public testing::WithParamInterface<LosslessCase> {};

TEST_P(Jpeg2000Lossless, OpenJpegDecodesTheExactPixels) {
    const LosslessCase& c = GetParam();
    // The seed is derived from the size. For example, 97x61 gives 97*31+61 = 3068, which is
    // printed so the picture can be rebuilt.
    const uint32_t seed = uint32_t(c.width * 31 + c.height);
    TLinearBitmap picture = c.palette ? PalettePicture(c.width, c.height, seed)
                                      : NaturalPicture(c.width, c.height, seed);
    const std::string file = Save(picture, c.file);
    // Palette pictures are decoded as PPM too, so the plug-in is expected to store the colours the
    // palette shows rather than the indices.
    const Decoded decoded = DecodeWithOpenJpeg(file);
    ASSERT_EQ(decoded.width, c.width) << "seed " << seed;
    ASSERT_EQ(decoded.height, c.height);
    EXPECT_TRUE(decoded.samples == RGBOf(picture)) << "seed " << seed;
}

// The cases cover odd and non-square sizes, a single pixel and a one-pixel-high row. The lambda
// turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(Pictures, Jpeg2000Lossless,
                         testing::Values(LosslessCase{"Rgb_jp2", "a.jp2", false, 97, 61},
                                         LosslessCase{"Rgb_j2k", "a.j2k", false, 64, 64},
                                         LosslessCase{"Palette_jp2", "a.jp2", true, 33, 45},
                                         LosslessCase{"Palette_j2k", "a.j2k", true, 120, 7},
                                         LosslessCase{"OnePixel", "a.jp2", false, 1, 1},
                                         LosslessCase{"OneRow", "a.jp2", true, 300, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Jpeg2000Plugin, TheContainerFollowsTheExtension) {
    TLinearBitmap picture = NaturalPicture(16, 16, 1);
    const auto jp2 = kvtest::ReadFileBytes(Save(picture, "a.jp2"));
    const auto j2k = kvtest::ReadFileBytes(Save(picture, "a.j2k"));
    // The lengths are checked first so memcmp never reads past the end of a short file.
    ASSERT_GE(jp2.size(), 12u);
    ASSERT_GE(j2k.size(), 4u);
    // The two saves differ only in extension. A .jp2 must open with the 12-byte signature also
    // used in FilesThatAreNotJpeg2000AreRefused, and a .j2k with these 4 bytes.
    EXPECT_EQ(std::memcmp(jp2.data(), "\0\0\0\x0cjP  \r\n\x87\n", 12), 0);
    EXPECT_EQ(std::memcmp(j2k.data(), "\xff\x4f\xff\x51", 4), 0);
}

// "rate=R" aims at R times the raw size; the error grows as the rate falls but
// stays that of a usable picture.
TEST_F(Jpeg2000Plugin, RateSetsTheSizeAndTheErrorFollows) {
    const int32_t w = 400, h = 300;
    TLinearBitmap picture = NaturalPicture(w, h, 7);
    // The raw size is 400*300*3 = 360000 bytes. Rate 0.05 aims at 18000, and the bounds 0.04 to
    // 0.055 allow 14400 to 19800 bytes.
    const double raw = double(w) * h * 3;
    const std::string rgb = RGBOf(picture);

    // Options stays on the loader until it is changed, so each Save uses the last value assigned.
    loader_.Options = "rate=0.05";
    const std::string small = Save(picture, "small.jp2");
    const double smallShare = double(fs::file_size(small)) / raw;
    EXPECT_GT(smallShare, 0.04);
    EXPECT_LT(smallShare, 0.055);
    const Decoded smallDecoded = DecodeWithOpenJpeg(small);
    ASSERT_EQ(smallDecoded.width, w);
    ASSERT_EQ(smallDecoded.height, h);
    const double smallError = MeanAbsoluteError(smallDecoded.samples, rgb);

    loader_.Options = "rate=0.2";
    const std::string large = Save(picture, "large.j2k");
    const double largeShare = double(fs::file_size(large)) / raw;
    // Rate 0.2 aims at 72000 bytes, and the bounds allow 57600 to 75600.
    EXPECT_GT(largeShare, 0.16);
    EXPECT_LT(largeShare, 0.21);
    // If this decode fails, MeanAbsoluteError returns 1e9, which fails the largeError < smallError
    // check.
    const double largeError = MeanAbsoluteError(DecodeWithOpenJpeg(large).samples, rgb);

    // The measured values go into the test report whether or not the checks below pass.
    RecordProperty("size_at_0.05", std::to_string(smallShare));
    RecordProperty("mean_error_at_0.05", std::to_string(smallError));
    RecordProperty("size_at_0.2", std::to_string(largeShare));
    RecordProperty("mean_error_at_0.2", std::to_string(largeError));
    EXPECT_LT(smallError, 6.0) << "rate 0.05";
    EXPECT_LT(largeError, smallError) << "rate 0.2 against 0.05";
    EXPECT_GT(smallError, 0.0) << "a twentieth of the size cannot be lossless";
}

TEST_F(Jpeg2000Plugin, OptionsItCannotUseAreReported) {
    TLinearBitmap picture = NaturalPicture(8, 8, 2);
    // Each of these values must be refused with the same code and the same file-and-module suffix.
    for (const char* options : {"rate=abc", "rate=0", "rate=-1", "rate=", "rate=nan"}) {
        loader_.Options = options;
        // MessageOf yields the text of whatever Save throws.
        EXPECT_EQ(MessageOf([&] { Save(picture, "x.jp2"); }),
                  "Error writing image file: 6" + Naming("writing", out_.File("x.jp2")))
            << options;
    }
    // Unknown keys are left for other plug-ins; a rate of 1 or more is lossless.
    for (const char* options : {"quality=3", "rate=1", "mode=x; rate=2"}) {
        // Unknown keys are ignored, rates of 1 or 2 count as lossless, and options separated by ";
        // " are read one by one.
        loader_.Options = options;
        const Decoded decoded = DecodeWithOpenJpeg(Save(picture, "y.jp2"));
        EXPECT_TRUE(decoded.samples == RGBOf(picture)) << options;
    }
}

TEST_F(Jpeg2000Plugin, FailuresToWriteAreReported) {
    TLinearBitmap picture = NaturalPicture(8, 8, 3);
    // The subdirectory does not exist, so opening fails before anything is encoded.
    EXPECT_EQ(MessageOf([&] { Save(picture, "missing/x.jp2"); }),
              "Unable to open file" + Naming("writing", out_.File("missing/x.jp2")));
    // /dev/full accepts the open but fails on write, so either a write error or a close error is
    // accepted.
    if (fs::exists("/dev/full")) {
        const std::string message =
            MessageOf([&] { loader_.SaveToFile("/dev/full", "JP2", picture); });
        const std::string naming = Naming("writing", "/dev/full");
        EXPECT_TRUE(message == "Unable to close file" + naming ||
                    message == "Error writing image file: 7" + naming)
            << message;
    }
}

// Files OpenJPEG's own encoder wrote come back through the plug-in exactly
// (opj_compress is lossless by default).
TEST_F(Jpeg2000Plugin, ReadsWhatOpenJpegWrote) {
    struct Case {
        Decoded picture;
        const char* name;
    };
    std::mt19937 rng(11);
    // Random bytes form noise with nothing to smooth away. Because opj_compress is lossless by
    // default, the plug-in must return them exactly.
    Decoded rgb{37, 23, 3, ""}, grey{19, 41, 1, ""};
    for (int i = 0; i < 37 * 23 * 3; ++i)
        rgb.samples += char(rng());
    for (int i = 0; i < 19 * 41; ++i)
        grey.samples += char(rng());
    for (const Case& c : {Case{rgb, "rgb.j2k"}, Case{grey, "grey.jp2"}}) {
        const std::string source =
            out_.File(std::string(c.name) + (c.picture.channels == 3 ? ".ppm" : ".pgm"));
        WritePnm(source, c.picture);
        int status = -1;
        // -n 3 asks for three resolution levels. The default count is too many for sides as short
        // as 19 pixels.
        kvtest::RunCommand(
            "opj_compress -n 3 -i '" + source + "' -o '" + out_.File(c.name) + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << c.name;

        TLinearBitmap loaded;
        // The format passed is the upper-case extension of the name, J2K or JP2.
        loader_.LoadFromFile(out_.File(c.name), ExtractUpperExt(c.name), loaded);
        ASSERT_EQ(loaded.Width, c.picture.width) << c.name;
        ASSERT_EQ(loaded.Height, c.picture.height) << c.name;
        // Grey files must come back as 8-bit with GrayPalette, so Data holds the grey values
        // themselves. The test expects Size to be exactly 19*41 = 779 bytes.
        if (c.picture.channels == 1) {
            ASSERT_EQ(loaded.PixelFormat, plat::pf8bit);
            EXPECT_EQ(std::memcmp(loaded.Palette, GrayPalette, 768), 0);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded.Data), size_t(loaded.Size)),
                      c.picture.samples);
        } else {
            ASSERT_EQ(loaded.PixelFormat, plat::pf24bit);
            EXPECT_TRUE(RGBOf(loaded) == c.picture.samples) << c.name;
        }
    }
}

TEST_F(Jpeg2000Plugin, ReadsBackWhatItWrote) {
    TLinearBitmap picture = NaturalPicture(50, 40, 5);
    // With a lossy rate the round trip cannot be exact, so the check below compares decoders
    // rather than pictures.
    loader_.Options = "rate=0.1";
    const std::string file = Save(picture, "back.jp2");
    TLinearBitmap loaded;
    loader_.LoadFromFile(file, "JP2", loaded);
    // The plug-in's decode is compared with opj_decompress's, not with the original, because rate
    // 0.1 discards detail.
    EXPECT_TRUE(RGBOf(loaded) == DecodeWithOpenJpeg(file).samples)
        << "the plug-in decodes as OpenJPEG's tool does";
}

TEST_F(Jpeg2000Plugin, FilesThatAreNotJpeg2000AreRefused) {
    TLinearBitmap loaded;
    // A missing file fails at open, which gives a different message from undecodable data.
    EXPECT_EQ(MessageOf([&] { loader_.LoadFromFile(out_.File("absent.jp2"), "JP2", loaded); }),
              "Unable to open file" + Naming("reading", out_.File("absent.jp2")));
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The length is given explicitly because the string starts with NUL bytes, where a constructor
    // without a length would stop.
    const std::string signature("\0\0\0\x0cjP  \r\n\x87\n", 12);
    const Case cases[] = {
        {"empty", ""},
        {"text", "this is not a picture"},
        {"signature only", signature},
        {"cut codestream", std::string("\xff\x4f\xff\x51\x00\x2f\x00\x00", 8)},
    };
    for (const Case& c : cases) {
        // The temporary ofstream is flushed and closed at the end of the statement, before the
        // load runs.
        std::ofstream(out_.File("bad.jp2"), std::ios::binary) << c.bytes;
        EXPECT_EQ(MessageOf([&] { loader_.LoadFromFile(out_.File("bad.jp2"), "JP2", loaded); }),
                  "Error in bitmap data" + Naming("reading", out_.File("bad.jp2")))
            << c.name;
    }
    // A real file cut in half.
    TLinearBitmap picture = NaturalPicture(64, 64, 9);
    const auto whole = kvtest::ReadFileBytes(Save(picture, "whole.jp2"));
    // Keeps whole.size()/2 bytes, so the header is intact but the data is cut. This too must be
    // reported as bad bitmap data.
    std::ofstream(out_.File("half.jp2"), std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size() / 2));
    EXPECT_EQ(MessageOf([&] { loader_.LoadFromFile(out_.File("half.jp2"), "JP2", loaded); }),
              "Error in bitmap data" + Naming("reading", out_.File("half.jp2")));
}

// The program itself, with the plug-in beside it as the build puts it.
TEST(Jpeg2000CommandLine, ConvertWritesAFileOpenJpegReads) {
    kvtest::TempDir dir;
    Decoded source{45, 29, 3, ""};
    std::mt19937 rng(13);
    for (int i = 0; i < 45 * 29 * 3; ++i)
        source.samples += char(rng());
    WritePnm(dir.File("shot.ppm"), source);
    int status = -1;
    // ImageMagick turns the PPM into the PNG the program reads. A nonzero status stops the test
    // before the program runs.
    kvtest::RunCommand("convert '" + dir.File("shot.ppm") + "' '" + dir.File("shot.png") + "'",
                       &status);
    ASSERT_EQ(status, 0) << "ImageMagick made no PNG";
    for (const char* name : {"shot.jp2", "shot.j2k"}) {
        // The captured output is kept so that a failing status can show it.
        const std::string out =
            kvtest::RunCommand(std::string(KORVALET_BINARY) + " --convert '" +
                                   dir.File("shot.png") + "' '" + dir.File(name) + "' 2>&1",
                               &status);
        ASSERT_EQ(status, 0) << out;
        // opj_decompress must accept both containers that the command line wrote.
        const Decoded decoded = DecodeWithOpenJpeg(dir.File(name));
        EXPECT_EQ(decoded.width, 45);
        EXPECT_EQ(decoded.height, 29);
        // The command line saves as the save command does, with "rate=0.05": noise
        // that would not shrink losslessly comes out near a twentieth of its size.
        EXPECT_LT(double(fs::file_size(dir.File(name))), 0.1 * 45 * 29 * 3) << name;
    }
}

// The command line's names and the save command's GIF road.
#include "gif/GifCommandLine.h"
#include "GifTestSupport.h"
#include "gif/SaveGifFile.h"
#include "support/ExceptionText.h"
#include "support/ImageMagick.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <set>

namespace kvtest {
namespace {
using namespace kv;

// The nine names must map to nine distinct methods, 0 to 8. rdCustomPalette, tenth in PrintTo's
// list, has no name.
TEST(GifCommandLine, EveryReductionButCustomHasAName) {
    std::set<int> methods;
    for (const char* name : {"none", "system20", "halftone", "gray4", "monochrome", "gray256",
                             "web216", "quantize", "quantize-system"})
        methods.insert(ReductionFromName(name));
    EXPECT_EQ(methods, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(GifCommandLine, EveryDitherHasAName) {
    std::set<int> methods;
    for (const char* name :
         {"nearest", "floyd-steinberg", "stucki", "sierra", "jajuni", "stevenson-arce", "burkes"})
        methods.insert(DitherFromName(name));
    EXPECT_EQ(methods, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
    // "none" is an alias for nearest, so seven methods have eight names.
    EXPECT_EQ(DitherFromName("none"), dtNearest);
}

TEST(GifCommandLine, UnknownNamesListTheValidOnes) {
    const struct {
        std::function<void()> parse;
        std::string names;
    } cases[] = {{[] { ReductionFromName("custom"); }, ReductionNames()},
                 {[] { DitherFromName("Floyd"); }, DitherNames()}};
    for (const auto& c : cases) {
        // For each unknown name, the raised message must contain the full list of valid names.
        const std::string message = MessageOf(c.parse);
        EXPECT_NE(message.find(c.names), std::string::npos) << message;
    }
    EXPECT_NE(ReductionNames().find("quantize-system"), std::string::npos);
    EXPECT_NE(DitherNames().find("stevenson-arce"), std::string::npos);
}

// A row-major gradient. Components wrap modulo 256 only for larger x or y than the sizes used
// here: 21 wide gives red at most 180.
std::vector<Rgb> Colourful(int32_t width, int32_t height) {
    std::vector<Rgb> pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels.push_back({uint8_t(x * 9), uint8_t(y * 13), uint8_t((x + y) * 5)});
    return pixels;
}

TEST(GifCommandLine, ColourPicturesGoThroughTheHalftonePalette) {
    auto bitmap = MakeBitmap24(21, 13, Colourful(21, 13));
    bitmap->SetPixelFormat(plat::pf32bit);
    TempDir folder;
    // SaveGifFile converts the pf32bit source to pf24bit in the caller's bitmap, as Assign does.
    SaveGifFile(*bitmap, folder.File("colour.gif"));
    EXPECT_EQ(bitmap->PixelFormat(), plat::pf24bit);
    Decoded decoded;
    ASSERT_TRUE(DecodeWithGiflib(folder.File("colour.gif"), decoded));
    const auto& halftone = plat::HalftoneColors();
    // The table has 256 entries, beginning with the halftone colours in their order.
    ASSERT_EQ(decoded.colors.size(), 256u);
    for (size_t i = 0; i < halftone.size(); ++i)
        EXPECT_EQ(decoded.colors[i],
                  (Rgb{halftone[i].peRed, halftone[i].peGreen, halftone[i].peBlue}));
    EXPECT_EQ(IdentifySize(folder.File("colour.gif")), "21x13");
}

TEST(GifCommandLine, MonochromeBitmapsGoThroughBlackAndWhite) {
    auto bitmap = std::make_unique<plat::TBitmap>();
    bitmap->SetMonochrome(true);
    bitmap->SetSize(9, 4);
    for (int32_t x = 0; x < 9; x += 2)
        bitmap->SetPixelColor(x, 1, plat::RGB(255, 255, 255));
    ASSERT_TRUE(bitmap->Monochrome());
    const std::vector<Rgb> before = PixelsOf(*bitmap);
    TempDir folder;
    SaveGifFile(*bitmap, folder.File("mono.gif"));
    Decoded decoded;
    ASSERT_TRUE(DecodeWithGiflib(folder.File("mono.gif"), decoded));
    // A monochrome source still gets a 256-entry table, beginning black then white.
    ASSERT_EQ(decoded.colors.size(), 256u);
    EXPECT_EQ(decoded.colors[0], (Rgb{0, 0, 0}));
    EXPECT_EQ(decoded.colors[1], (Rgb{255, 255, 255}));
    for (size_t i = 0; i < decoded.indices.size(); ++i)
        EXPECT_EQ(decoded.colors[decoded.indices[i]], before[i]) << "pixel " << i;
}

TEST(GifCommandLine, ChoicesOverrideTheSaveSettings) {
    auto bitmap = MakeBitmap24(16, 8, Colourful(16, 8));
    TempDir folder;
    // The explicit reduction and dither replace the settings SaveGifFile would otherwise use. The
    // table must be the grey ramp i, i, i.
    SaveGifFile(*bitmap, folder.File("grey.gif"), rdGray256, dtNearest);
    Decoded decoded;
    ASSERT_TRUE(DecodeWithGiflib(folder.File("grey.gif"), decoded));
    ASSERT_EQ(decoded.colors.size(), 256u);
    for (size_t i = 0; i < 256; ++i)
        EXPECT_EQ(decoded.colors[i], (Rgb{uint8_t(i), uint8_t(i), uint8_t(i)}));
    const std::vector<Rgb> pixels = Colourful(16, 8);
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(decoded.indices[i],
                  (77 * pixels[i].r + 150 * pixels[i].g + 29 * pixels[i].b) >> 8);
}

TEST(GifCommandLine, AFileThatCannotBeCreatedIsReported) {
    auto bitmap = MakeBitmap24(2, 2, Colourful(2, 2));
    TempDir folder;
    // The folder does not exist, so creating the file must raise a platform exception.
    EXPECT_THROW(SaveGifFile(*bitmap, folder.File("missing/folder/x.gif")), plat::Exception);
}

} // namespace
} // namespace kvtest

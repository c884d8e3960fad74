/*
 * Saves bitmaps with kv::SavePdfFile into the fixture's temporary folder and checks the file it
 * writes. A 1 × 1 image is compared byte for byte with a fixed layout, and a tall image checks
 * that the xref table and startxref still point at every object. Bad arguments and an unwritable
 * path must raise their errors, and bitmaps of every pixel format must give the same bytes as
 * their 24-bit conversion. External readers (pdftoppm, qpdf, Ghostscript, pdfimages) then open the
 * files and must get back exactly the bitmap's size and pixels.
 */
#include "WriterTestSupport.h"
#include "support/Decoders.h"

#include "platform/core/Exceptions.h"
#include "writers/Bmp2Pdf.h"

#include <string_view>

using namespace kvtest;

namespace {

class PdfWriterTest : public TempDirTest {
protected:
    // Writes the bitmap under the temporary folder, then reads the file back whole, so a test can
    // compare two saves byte for byte.
    std::vector<uint8_t> Save(const plat::TBitmap& bitmap, const std::string& name = "out.pdf") {
        kv::SavePdfFile(&bitmap, Path(name));
        return ReadFileBytes(Path(name));
    }
};

// Makes the bytes a string so that find, rfind and compare can locate the objects by their text.
std::string Text(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The worked 1 × 1 layout, with the pixel red 0x12, green 0x34, blue 0x56.
const std::string_view OneByOnePdf =
    "%PDF-1.2\n"
    "1 0 obj\n<<\n/Type /Catalog\n/Pages 2 0 R\n/OpenAction [3 0 R /XYZ -32768 -32768 1 ]\n"
    ">>\nendobj\n"
    "2 0 obj\n<<\n/Type /Pages\n/Kids [ 3 0 R ]\n/Count 1\n>>\nendobj\n"
    "3 0 obj\n<<\n/Type /Page\n/Parent 2 0 R\n/Resources\n<<\n/XObject << /Im0 4 0 R >>\n"
    "/ProcSet [ /PDF /ImageC ]\n>>\n/MediaBox [ 0 0 1 1 ]\n/Contents 5 0 R\n>>\nendobj\n"
    "4 0 obj\n<<\n/Type /XObject\n/Subtype /Image\n/Name /Im0\n/Width 1\n/Height 1\n"
    "/BitsPerComponent 8\n/Filter []\n/ColorSpace /DeviceRGB\n/Length 3 >>\nstream\n"
    "\x12\x34\x56"
    "endstream\nendobj\n"
    "5 0 obj\n<< /Length 27 >>\nstream\nq\n1 0 0 1 0 0 cm\n/Im0 Do\nQ\nendstream\nendobj\n"
    "xref\n0 6\n"
    "0000000000 65535 f \n"
    "0000000009 00000 n \n"
    "0000000100 00000 n \n"
    "0000000159 00000 n \n"
    "0000000313 00000 n \n"
    "0000000479 00000 n \n"
    "trailer\n<<\n/Size 6\n/Root 1 0 R\n>>\nstartxref\n555\n%%EOF";

// A pf24bit scan line holds blue, green, red, but the PDF image stream holds them as red, green,
// blue, so the stream bytes are 0x12 0x34 0x56.
TEST_F(PdfWriterTest, OneByOneImageIsTheWorkedLayout) {
    plat::TBitmap bitmap;
    bitmap.SetPixelFormat(plat::pf24bit);
    bitmap.SetSize(1, 1);
    uint8_t* px = bitmap.ScanLine(0);
    px[0] = 0x56; // blue
    px[1] = 0x34; // green
    px[2] = 0x12; // red

    const std::string file = Text(Save(bitmap));
    ASSERT_EQ(file.size(), 737u);
    EXPECT_EQ(file, OneByOnePdf);
    // The offsets the layout fixes, found in the file itself.
    EXPECT_EQ(file.find("1 0 obj\n"), 9u);
    EXPECT_EQ(file.find("2 0 obj\n"), 100u);
    EXPECT_EQ(file.find("3 0 obj\n"), 159u);
    EXPECT_EQ(file.find("4 0 obj\n"), 313u);
    EXPECT_EQ(file.find("5 0 obj\n"), 479u);
    EXPECT_EQ(file.find("xref\n"), 555u);
}

// 4567 rows of 123 pixels give an image stream whose /Length has far more digits than the 1 × 1
// case, which moves object 5 and the xref table.
TEST_F(PdfWriterTest, OffsetsFollowTheDigitsOfLargerSizes) {
    // Every decimal number before an object shifts it; the xref entries and
    // startxref must point at the objects wherever they land.
    std::mt19937 random(7);
    const auto bitmap = RandomBitmap(plat::pf24bit, 123, 4567, random);
    const std::string file = Text(Save(*bitmap));
    // If "\nxref\n" were missing, rfind gives npos and adding 1 wraps it to 0, which the assertion
    // below rejects.
    const size_t xref = file.rfind("\nxref\n") + 1;
    ASSERT_GT(xref, 0u);
    // The 10 skips the "startxref\n" text, leaving only the offset and the end marker.
    EXPECT_EQ(file.substr(file.rfind("startxref\n") + 10), std::to_string(xref) + "\n%%EOF");
    for (int object = 1; object <= 5; ++object) {
        SCOPED_TRACE(object);
        // "xref\n0 6\n" takes 9 bytes and every entry takes exactly 20, with entry 0 the free one.
        // Object n's entry therefore starts at xref + 9 + 20n; in the 1 × 1 file, object 1's entry
        // is at 555 + 9 + 20 = 584.
        const std::string entry = file.substr(xref + 9 + 20 * object, 20);
        EXPECT_EQ(entry.substr(10), " 00000 n \n");
        const size_t offset = std::stoul(entry.substr(0, 10));
        EXPECT_EQ(file.compare(offset, 8, std::to_string(object) + " 0 obj\n"), 0);
    }
}

// Each case must fail with its own message before anything is written, so no file may appear at a
// non-empty name. The empty bitmap is 0 × 0 because SetSize is never called on it.
TEST_F(PdfWriterTest, RefusesBadArgumentsWithoutCreatingAFile) {
    plat::TBitmap empty;
    plat::TBitmap pixel;
    pixel.SetSize(1, 1);
    struct Case {
        const plat::TBitmap* bitmap;
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {nullptr, Path("nil.pdf"), "Bitmap is nil"},
        {&pixel, "", "SaveName is nil"},
        {&empty, Path("empty.pdf"), "Bitmap is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(MessageOf([&] { kv::SavePdfFile(c.bitmap, c.name); }), c.message);
        if (!c.name.empty()) {
            EXPECT_FALSE(std::filesystem::exists(c.name));
        }
    }
}

TEST_F(PdfWriterTest, UncreatableFileRaisesTheFileCreationError) {
    plat::TBitmap bitmap;
    bitmap.SetSize(2, 2);
    // The folder is never created, so the file cannot be opened, and the writer must raise
    // EFCreateError for that rather than some other error.
    EXPECT_THROW(kv::SavePdfFile(&bitmap, Path("missing-folder/out.pdf")), plat::EFCreateError);
}

TEST_F(PdfWriterTest, PageOfACaptureIsItsSizeInPixels) {
    plat::TBitmap capture; // device-dependent, as the screen grabber makes it
    capture.SetSize(800, 600);
    kv::SavePdfFile(&capture, Path("page.pdf"));
    // poppler smooths images, so it only measures the page: at 72 dpi one
    // PDF unit is one pixel.
    int status = -1;
    // -singlefile makes pdftoppm write page.ppm with no page-number suffix, and -r 72 renders one
    // pixel per PDF unit.
    const std::string log = RunCommand("pdftoppm -r 72 -singlefile " + Quote(Path("page.pdf")) +
                                           " " + Quote(Path("page")) + " 2>&1",
                                       &status);
    ASSERT_EQ(status, 0) << log;
    const TRgbImage page = ReadPpm(Path("page.ppm"));
    EXPECT_EQ(page.width, 800);
    EXPECT_EQ(page.height, 600);
}

// Every pixel format is written through its 24-bit conversion: the file is
// the one its 24-bit equivalent gives.
class PdfFormatTest : public PdfWriterTest,
                      public ::testing::WithParamInterface<plat::TPixelFormat> {};

// The seed depends on the format, so each format gets its own random 7 × 5 image. Converted gives
// its pf24bit copy, and the two saves must match byte for byte.
TEST_P(PdfFormatTest, FileEqualsThatOfThe24BitEquivalent) {
    std::mt19937 random(1000 + GetParam());
    const auto bitmap = RandomBitmap(GetParam(), 7, 5, random);
    const auto wide = Converted(*bitmap, plat::pf24bit);
    EXPECT_EQ(Save(*bitmap, "format.pdf"), Save(*wide, "wide.pdf"));
}

// pf24bit is left out because it is the reference that every other format is compared against.
INSTANTIATE_TEST_SUITE_P(AllFormats, PdfFormatTest,
                         ::testing::Values(plat::pf1bit, plat::pf4bit, plat::pf8bit, plat::pf15bit,
                                           plat::pf16bit, plat::pf32bit, plat::pfDevice),
                         [](const auto& info) { return FormatName(info.param); });

// Decoders we did not write read our files back.
class PdfOracleTest : public PdfWriterTest, public ::testing::WithParamInterface<TImageCase> {
protected:
    // The base SetUp runs first so that Path can place case.pdf in the temporary folder. Each test
    // of the case then reads that one file.
    void SetUp() override {
        PdfWriterTest::SetUp();
        bitmap_ = RandomBitmap(GetParam());
        kv::SavePdfFile(bitmap_.get(), Path("case.pdf"));
    }
    std::unique_ptr<plat::TBitmap> bitmap_;
};

TEST_P(PdfOracleTest, QpdfFindsNoFault) {
    // qpdf exits 0 only without errors or warnings; a wrong xref offset or
    // stream length is a warning.
    int status = -1;
    const std::string log =
        RunCommand("qpdf --check " + Quote(Path("case.pdf")) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << log;
}

// At -r72 Ghostscript draws one pixel per PDF unit, so the PNG must match the bitmap's width,
// height and RGB values exactly.
TEST_P(PdfOracleTest, GhostscriptRendersExactlyOurPixels) {
    int status = -1;
    const std::string log =
        RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -sOutputFile=" +
                       Quote(Path("render.png")) + " " + Quote(Path("case.pdf")) + " 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << log;
    const TDecoded render = DecodePng(Path("render.png"));
    ASSERT_TRUE(render.ok) << render.error;
    EXPECT_EQ(render.width, bitmap_->Width());
    EXPECT_EQ(render.height, bitmap_->Height());
    EXPECT_TRUE(render.rgb == RgbPixels(*bitmap_)) << "rendered pixels differ";
}

// pdfimages writes the first image it extracts as img-000.ppm, which must hold the bitmap's RGB
// pixels unchanged.
TEST_P(PdfOracleTest, PdfimagesExtractsExactlyOurPixels) {
    int status = -1;
    const std::string log = RunCommand(
        "pdfimages " + Quote(Path("case.pdf")) + " " + Quote(Path("img")) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << log;
    const TRgbImage image = ReadPpm(Path("img-000.ppm"));
    EXPECT_EQ(image.width, bitmap_->Width());
    EXPECT_EQ(image.height, bitmap_->Height());
    EXPECT_TRUE(image.rgb == RgbPixels(*bitmap_)) << "extracted pixels differ";
}

// Sizes reach from 1 × 1 to 301 × 2 and 1 × 40, and the 3 × 5 case has 9-byte rows, so the writer
// cannot count on padded rows.
INSTANTIATE_TEST_SUITE_P(
    RandomImages, PdfOracleTest,
    ::testing::Values(TImageCase{plat::pf24bit, 1, 1, 1},
                      TImageCase{plat::pf24bit, 3, 5, 2}, // rows not 4-aligned
                      TImageCase{plat::pf32bit, 17, 9, 3}, TImageCase{plat::pfDevice, 64, 33, 4},
                      TImageCase{plat::pf8bit, 5, 7, 5}, TImageCase{plat::pf4bit, 7, 3, 6},
                      TImageCase{plat::pf1bit, 13, 4, 7}, TImageCase{plat::pf16bit, 10, 10, 8},
                      TImageCase{plat::pf15bit, 9, 1, 9}, TImageCase{plat::pf24bit, 1, 40, 10},
                      TImageCase{plat::pfDevice, 301, 2, 11}),
    CaseName);

} // namespace

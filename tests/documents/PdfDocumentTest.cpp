// The PDF document read back by programs we did not write: qpdf checks the
// structure, pdfimages names each page's compression and extracts its decoded
// pixels, Ghostscript renders the pages (poppler's renderer smooths images, so
// it only measures them), pdfinfo reports the page sizes.
#include "TestPages.h"

#include "documents/DocumentWriter.h"
#include "platform/core/Exceptions.h"
#include "support/ExceptionText.h"
#include "support/Ppm.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kvtest::Quote;
using kvtest::RunCommand;
using kvtest::TPictureKind;
using kvtest::TTestPicture;

const TPictureKind kAllKinds[] = {
    TPictureKind::Grey1,
    TPictureKind::IndexedWhiteBlack,
    TPictureKind::IndexedBlackWhite,
    TPictureKind::Grey8,
    TPictureKind::Rgb24,
    TPictureKind::Bgr32,
    TPictureKind::Bgr565,
    TPictureKind::Indexed8,
    TPictureKind::IndexedRedBlue1,
};

std::vector<TTestPicture> MixedPages() {
    std::vector<TTestPicture> pages;
    uint32_t seed = 7;
    // Sizes vary from page to page; 72 pixels per inch, so one pixel is one
    // point and a render at 72 dpi gives the pictures' own pixels.
    int32_t width = 203, height = 117;
    for (TPictureKind kind : kAllKinds) {
        pages.push_back(kvtest::MakePicture(kind, width, height, 72, seed++));
        std::swap(width, height);
        width += 9;
    }
    return pages;
}

// What pdfimages names the compression of each page's image.
std::string Encoding(const TTestPicture& t, bool lossless) {
    if (t.lineArt) return "ccitt";
    return lossless ? "image" : "jpeg";
}

struct TDifference {
    double mean = 0;
    int largest = 0;
};
TDifference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    TDifference d;
    if (a.size() != b.size() || a.empty()) return {1e9, 255};
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(int(a[i]) - int(b[i]));
        sum += e;
        d.largest = std::max(d.largest, e);
    }
    d.mean = sum / double(a.size());
    return d;
}

class PdfDocument : public ::testing::TestWithParam<bool> {
protected:
    // JPEG's own error on the picture: libjpeg's cjpeg at quality 85 and its
    // djpeg, as the mean difference per sample; ours may be a little above it
    // (a different DCT), not more.
    double JpegErrorBound(const TTestPicture& t) {
        const std::string in = dir_.File("ref.ppm"), out = dir_.File("ref-out.ppm");
        kvtest::WritePpm(in, t.page->Width(), t.page->Height(), t.rgb);
        int status = -1;
        const std::string log =
            // A grey picture goes in as colour, whose empty chroma costs
            // nothing: the error is that of its luminance, as in ours.
            RunCommand("cjpeg -quality 85 " + Quote(in) + " | djpeg -pnm > " + Quote(out) + " 2>&1",
                       &status);
        EXPECT_EQ(status, 0) << log;
        return Compare(kvtest::ReadPpm(out).rgb, t.rgb).mean * 1.25 + 0.25;
    }

    void SetUp() override {
        pages_ = MixedPages();
        kv::TDocumentOptions options;
        options.Lossless = GetParam();
        auto writer = kv::OpenPdfDocument(File(), options);
        for (TTestPicture& t : pages_)
            writer->AddPage(*t.page);
        EXPECT_EQ(writer->Pages(), int(pages_.size()));
        writer->Finish();
    }
    std::string File() const { return dir_.File("doc.pdf"); }

    kvtest::TempDir dir_;
    std::vector<TTestPicture> pages_;
};

TEST_P(PdfDocument, QpdfFindsNoFault) {
    // qpdf exits 0 only without errors or warnings; a wrong xref offset or
    // stream length is a warning.
    int status = -1;
    const std::string log = RunCommand("qpdf --check " + Quote(File()) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << log;
}

TEST_P(PdfDocument, EachPageHasTheCompressionOfItsPicture) {
    int status = -1;
    const std::string list = RunCommand("pdfimages -list " + Quote(File()) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << list;
    std::istringstream lines(list);
    std::string line;
    std::getline(lines, line); // headings
    std::getline(lines, line); // rule
    for (size_t i = 0; i < pages_.size(); ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << list;
        std::istringstream fields(line);
        int page = 0, num = 0, width = 0, height = 0, components = 0, bits = 0;
        std::string type, colour, encoding;
        fields >> page >> num >> type >> width >> height >> colour >> components >> bits >>
            encoding;
        const TTestPicture& t = pages_[i];
        EXPECT_EQ(page, int(i) + 1);
        EXPECT_EQ(width, t.page->Width()) << t.name;
        EXPECT_EQ(height, t.page->Height()) << t.name;
        EXPECT_EQ(encoding, Encoding(t, GetParam())) << t.name;
        EXPECT_EQ(colour, t.lineArt || t.grey ? "gray" : "rgb") << t.name;
        EXPECT_EQ(bits, t.lineArt ? 1 : 8) << t.name;
    }
    EXPECT_FALSE(std::getline(lines, line)) << "more images than pages: " << list;
}

TEST_P(PdfDocument, GhostscriptRendersEveryPageAsItsPicture) {
    int status = -1;
    const std::string log =
        RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -sOutputFile=" +
                       Quote(dir_.File("page-%d.ppm")) + " " + Quote(File()) + " 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << log;
    for (size_t i = 0; i < pages_.size(); ++i) {
        const TTestPicture& t = pages_[i];
        const kvtest::TRgbImage page =
            kvtest::ReadPpm(dir_.File("page-" + std::to_string(i + 1) + ".ppm"));
        EXPECT_EQ(page.width, t.page->Width()) << t.name;
        EXPECT_EQ(page.height, t.page->Height()) << t.name;
        const TDifference d = Compare(page.rgb, t.rgb);
        if (t.lineArt || GetParam())
            EXPECT_EQ(d.largest, 0) << t.name << " differs, mean " << d.mean;
        else
            EXPECT_LE(d.mean, JpegErrorBound(t)) << t.name;
    }
}

TEST_P(PdfDocument, PdfimagesDecodesEveryLosslessPictureExactly) {
    int status = -1;
    const std::string log =
        RunCommand("pdfimages " + Quote(File()) + " " + Quote(dir_.File("img")) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << log;
    for (size_t i = 0; i < pages_.size(); ++i) {
        const TTestPicture& t = pages_[i];
        if (t.lineArt) continue; // written as PBM: Ghostscript's render checks those
        char name[32];
        std::snprintf(name, sizeof name, "img-%03zu.ppm", i);
        const kvtest::TRgbImage image = kvtest::ReadPpm(dir_.File(name));
        const TDifference d = Compare(image.rgb, t.rgb);
        if (GetParam())
            EXPECT_EQ(d.largest, 0) << t.name;
        else
            EXPECT_LE(d.mean, JpegErrorBound(t)) << t.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Compression, PdfDocument, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Lossless" : "Jpeg");
                         });

TEST(PdfDocumentJpeg, RefusesAPageWiderThanJpegAllowsBeforeWritingIt) {
    kvtest::TempDir dir;
    auto writer = kv::OpenPdfDocument(dir.File("wide.pdf"), {});
    for (const plat::TRowLayout& layout : {kvtest::GreyLayout(8), kvtest::RgbLayout()}) {
        kvtest::TComputedPage wide(65501, 2, layout, 0, [](int32_t, uint8_t*) {
            ADD_FAILURE() << "a refused page's rows were read";
        });
        EXPECT_EQ(kvtest::MessageOf<plat::EInvalidGraphic>([&] { writer->AddPage(wide); }),
                  "Invalid bitmap size");
    }
    // The document goes on; line art of that width is Group 4, which has no such bound.
    kvtest::TComputedPage lineArt(65501, 2, kvtest::GreyLayout(1), 0, [](int32_t, uint8_t* row) {
        std::fill_n(row, 65501 / 8 + 1, 0xF0);
    });
    writer->AddPage(lineArt);
    writer->Finish();
    writer.reset();
    int status = -1;
    const std::string log =
        RunCommand("qpdf --check " + Quote(dir.File("wide.pdf")) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << log;
}

// Page sizes as pdfinfo reports them, from the pictures' resolution.
struct TSizeCase {
    int32_t width;
    int32_t height;
    double ppi;
    const char* expected; // pdfinfo's "Page size:" text
};

TEST(PdfDocumentPageSize, FollowsTheResolution) {
    const TSizeCase cases[] = {
        {2480, 3508, 300, "595.2 x 841.92 pts (A4)"},
        {1700, 2200, 200, "612 x 792 pts (letter)"},
        {301, 150, 0, "301 x 150 pts"}, // unknown: 72 pixels per inch
        {1000, 500, 144, "500 x 250 pts"},
    };
    kvtest::TempDir dir;
    for (const TSizeCase& c : cases) {
        kvtest::TComputedPage page(
            c.width, c.height, kvtest::GreyLayout(1), c.ppi,
            [&](int32_t, uint8_t* row) { std::fill_n(row, (c.width + 7) / 8, 0xFF); });
        auto writer = kv::OpenPdfDocument(dir.File("size.pdf"), {});
        writer->AddPage(page);
        writer->Finish();
        writer.reset();
        int status = -1;
        const std::string info = RunCommand("pdfinfo " + Quote(dir.File("size.pdf")), &status);
        ASSERT_EQ(status, 0) << info;
        const size_t at = info.find("Page size:");
        ASSERT_NE(at, std::string::npos) << info;
        const size_t from = info.find_first_not_of(' ', at + 10);
        EXPECT_EQ(info.substr(from, info.find('\n', from) - from), c.expected);
    }
}

TEST(PdfDocumentPages, PagesOfOneSizeShareTheirDrawingAndKeepTheirOwnSize) {
    // Two sizes, in the order A B A A B; the random line art codes larger than
    // its rows uncoded, so its length follows its stream like the Flate pages'.
    struct TPageCase {
        TPictureKind kind;
        kvtest::TLineArt art;
        int32_t width, height;
    };
    const TPageCase cases[] = {
        {TPictureKind::Grey1, kvtest::TLineArt::Text, 120, 90},
        {TPictureKind::Grey8, kvtest::TLineArt::Text, 90, 150},
        {TPictureKind::Grey1, kvtest::TLineArt::Random, 120, 90},
        {TPictureKind::Rgb24, kvtest::TLineArt::Text, 120, 90},
        {TPictureKind::IndexedWhiteBlack, kvtest::TLineArt::Sparse, 90, 150},
    };
    kvtest::TempDir dir;
    const std::string file = dir.File("sizes.pdf");
    std::vector<TTestPicture> pages;
    kv::TDocumentOptions options;
    options.Lossless = true;
    auto writer = kv::OpenPdfDocument(file, options);
    uint32_t seed = 3;
    for (const TPageCase& c : cases) {
        pages.push_back(kvtest::MakePicture(c.kind, c.width, c.height, 72, seed++, c.art));
        writer->AddPage(*pages.back().page);
    }
    writer->Finish();
    writer.reset();

    int status = -1;
    std::string log = RunCommand("qpdf --check " + Quote(file) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << log;

    // Catalog, page tree, five pages, two drawings, five images, and the
    // lengths of the three streams written before their size was known.
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("trailer\n<</Size 18/"), std::string::npos)
        << text.substr(text.rfind("xref"));

    const std::string info = RunCommand("pdfinfo -f 1 -l 5 " + Quote(file), &status);
    ASSERT_EQ(status, 0) << info;
    log = RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -sOutputFile=" +
                         Quote(dir.File("page-%d.ppm")) + " " + Quote(file) + " 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << log;
    for (size_t i = 0; i < pages.size(); ++i) {
        const TTestPicture& t = pages[i];
        // pdfinfo pads the fields: "Page    1 size:  120 x 90 pts".
        const std::string label = "Page    " + std::to_string(i + 1) + " size:";
        const size_t at = info.find(label);
        ASSERT_NE(at, std::string::npos) << label << " in\n" << info;
        const size_t from = info.find_first_not_of(' ', at + label.size());
        EXPECT_EQ(info.substr(from, info.find('\n', from) - from),
                  std::to_string(cases[i].width) + " x " + std::to_string(cases[i].height) +
                      " pts");
        const kvtest::TRgbImage page =
            kvtest::ReadPpm(dir.File("page-" + std::to_string(i + 1) + ".ppm"));
        EXPECT_EQ(page.width, t.page->Width()) << i;
        EXPECT_EQ(page.height, t.page->Height()) << i;
        EXPECT_EQ(Compare(page.rgb, t.rgb).largest, 0) << "page " << i + 1 << ", " << t.name;
    }
}

} // namespace

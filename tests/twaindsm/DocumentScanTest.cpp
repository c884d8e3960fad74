// The command line's document scans, run as the program against SANE's test
// backend's document feeder (empty after 10 pages): what it writes is checked
// by qpdf, poppler and libtiff, and every page compared, through a decoder we
// did not write, with scanimage --batch of the same settings.
#include "ManagerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Every feeder case expects this many pages in the document and in scanimage's batch, so
// ref-10.pnm is the last reference.
constexpr int kFeederPages = 10; // the test backend's feeder
// Each scan here that reads the test device passes this to --source.
const char* const kSource = "frontend-tester (test:0)";

// Builds the shell prefix of environment assignments: the caller's ASAN_OPTIONS with the leak
// check and the link-order check turned off, then any extra assignments such as LD_PRELOAD.
std::string ProgramEnvironment(const std::string& extra = "") {
    // See ScanCommandTest: SANE's kept configuration name is no leak of
    // ours. A preloaded library comes before the sanitizer's runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Appending after a colon keeps whatever options the caller already set.
    return "ASAN_OPTIONS='" + std::string(asan ? asan : "") +
           ":detect_leaks=0:verify_asan_link_order=0' " + extra;
}

// Runs the program behind the environment prefix; stderr is merged into the returned text so tests
// can search the program's messages, and the exit status comes back through status.
std::string Korvalet(const std::string& args, int* status, const std::string& environment = "") {
    return kvtest::RunCommand(
        ProgramEnvironment(environment) + "'" + KORVALET_BINARY + "' " + args + " 2>&1", status);
}

// Single quotes make the shell keep spaces and parentheses, as in kSource, inside one word.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// The picture differences ImageMagick measures between two files.
double Compare(const char* metric, const std::string& a, const std::string& b) {
    // The picture goes to null:, so the only text read is the metric ImageMagick prints on stderr
    // (merged here): AE is the count of differing pixels, and PSNR is in decibels.
    const std::string text = kvtest::RunCommand("compare -metric " + std::string(metric) + " " +
                                                Quoted(a) + " " + Quoted(b) + " null: 2>&1");
    // Identical pictures give an infinite PSNR; 1e9 stands for it so that it still compares above
    // any finite value.
    if (text.rfind("inf", 0) == 0) return 1e9;
    // atof reads the leading number and stops at whatever follows it.
    return std::atof(text.c_str());
}

// One output format and mode; the name becomes the test's suffix through the generator in
// INSTANTIATE_TEST_SUITE_P.
struct DocumentCase {
    const char* name;
    const char* mode;       // --mode
    const char* extension;  // pdf or tif
    bool lossless;          // --lossless
    const char* compressed; // pdfimages' enc, or tiffinfo's Compression Scheme
};

class DocumentScanTest : public ::testing::TestWithParam<DocumentCase> {};

// scanimage's pages of the feeder with the settings of the mode, as PNM
// files ref-1.pnm... in dir.
void ScanimageBatch(const kvtest::SaneConfig& config, const std::string& mode,
                    const kvtest::TempDir& dir) {
    // scanimage scans lineart as 1-bit grey, so its reference is a bilevel PNM, like the program's
    // pages.
    const std::string settings = mode == "color"  ? "--mode Color --depth 8"
                                 : mode == "gray" ? "--mode Gray --depth 8"
                                                  : "--mode Gray --depth 1";
    // Runs in dir so that the --batch names ref-1.pnm to ref-10.pnm land there; the output is
    // discarded, and the caller checks that the last page exists instead of checking the status.
    kvtest::RunCommand("cd " + Quoted(dir.Path().string()) +
                       " && SANE_CONFIG_DIR=" + Quoted(config.Path()) +
                       " scanimage -d test:0 --source 'Automatic Document Feeder' " + settings +
                       " --resolution 50 --format=pnm --batch=ref-%d.pnm >/dev/null 2>&1");
}

// Scans the whole feeder into one file and checks the file's structure and compression with
// outside tools; then it decodes every page to a PNM-family file and compares that file with
// scanimage's page of the same number.
TEST_P(DocumentScanTest, EveryFeederPageIsInTheDocumentAsScanimageScansIt) {
    const DocumentCase& c = GetParam();
    kvtest::SaneConfig config;
    kvtest::TempDir dir;
    const std::string out = dir.File(std::string("out.") + c.extension);
    int status = -1;
    // --pages all reads until the feeder is empty; --lossless is added only for the lossless PDF
    // cases.
    const std::string output = Korvalet("--scan " + Quoted(out) + " --source " + Quoted(kSource) +
                                            " --pages all --resolution 50 --mode " + c.mode +
                                            (c.lossless ? " --lossless" : ""),
                                        &status);
    ASSERT_EQ(status, 0) << output;
    ScanimageBatch(config, c.mode, dir);
    // Without ref-10.pnm, scanimage did not get all ten pages and the comparisons below would lack
    // references.
    ASSERT_TRUE(std::filesystem::exists(dir.File("ref-10.pnm")));
    const bool pdf = std::string(c.extension) == "pdf";
    // Only PDF cases use JPEG, and only they are compared within a tolerance; every other case
    // must match pixel for pixel.
    const bool jpeg = pdf && std::string(c.compressed) == "jpeg";
    if (pdf) {
        // qpdf --check exits non-zero on structural errors in the PDF.
        kvtest::RunCommand("qpdf --check " + Quoted(out) + " >/dev/null 2>&1", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(kvtest::RunCommand("qpdf --show-npages " + Quoted(out)), "10\n");
        // One picture a page, each of the compression its content calls for.
        const std::string encodings = kvtest::RunCommand(
            "pdfimages -list " + Quoted(out) + " | awk 'NR > 2 { print $9 }' | sort | uniq -c");
        // pdfimages -list prints two header lines, which NR > 2 skips, and column 9 is the enc
        // column; uniq -c pads each count, so ten JPEG pictures read as "     10 jpeg".
        EXPECT_EQ(encodings, "     10 " + std::string(c.compressed) + "\n");
        // The rendering type matches the reference: -gray gives PGM, -mono gives PBM and no flag
        // gives PPM for colour; pdftoppm numbers files by page, zero-padded to the width of the
        // page count, so ten pages give page-01 to page-10.
        const std::string render = std::string(c.mode) == "gray"      ? "-gray"
                                   : std::string(c.mode) == "lineart" ? "-mono"
                                                                      : "";
        // Rendering at 50 dpi, the scan's resolution, gives each page the scanned pixel size that
        // the identify check below demands.
        kvtest::RunCommand("pdftoppm -r 50 " + render + " " + Quoted(out) + " " +
                           Quoted(dir.File("page")));
    } else {
        // Each page is its own TIFF directory, so ten directories mean ten pages.
        EXPECT_EQ(kvtest::RunCommand("tiffinfo " + Quoted(out) +
                                     " 2>/dev/null | grep -c 'TIFF Directory'"),
                  "10\n");
        // The Compression Scheme lines are collected and counted the same way as the PDF
        // encodings.
        const std::string schemes = kvtest::RunCommand(
            "tiffinfo " + Quoted(out) +
            " 2>/dev/null | sed -n 's/^ *Compression Scheme: //p' | sort | uniq -c");
        EXPECT_EQ(schemes, "     10 " + std::string(c.compressed) + "\n");
        // libtiff decodes every page on its own.
        for (int page = 1; page <= kFeederPages; ++page)
            kvtest::RunCommand("tiffcp -c none " + Quoted(out) + "," + std::to_string(page - 1) +
                               " " + Quoted(dir.File("p.tif")) + " && convert " +
                               Quoted(dir.File("p.tif")) + " " +
                               Quoted(dir.File("page-" + std::to_string(page) + ".pnm")));
    }
    // Finds each page's decoded file under whichever name its path produced, then compares its
    // size and pixels with ref-N.pnm.
    for (int page = 1; page <= kFeederPages; ++page) {
        const std::string reference = dir.File("ref-" + std::to_string(page) + ".pnm");
        std::string written;
        // Each case leaves only one of these names for a page: pdftoppm's zero-padded names cover
        // the PDFs, and page-N.pnm covers the TIFF pages.
        for (const char* pattern :
             {"page-%02d.pgm", "page-%02d.pbm", "page-%02d.ppm", "page-%d.pnm"}) {
            // 32 bytes hold the longest name, page-10.pnm, with room to spare.
            char name[32];
            std::snprintf(name, sizeof name, pattern, page);
            if (std::filesystem::exists(dir.File(name))) written = dir.File(name);
        }
        // An empty name means no decoder wrote this page, so there is nothing to compare.
        ASSERT_FALSE(written.empty()) << "page " << page;
        // identify prints width and height, so the decoded page must have the reference's pixel
        // size.
        EXPECT_EQ(kvtest::RunCommand("identify -format '%w %h' " + Quoted(written)),
                  kvtest::RunCommand("identify -format '%w %h' " + Quoted(reference)));
        // Lossless, CCITT and Deflate pages must match exactly, so AE must count 0 differing
        // pixels.
        if (!jpeg) {
            EXPECT_EQ(Compare("AE", reference, written), 0) << "page " << page;
            continue;
        }
        // Within JPEG's error: as close as libjpeg's own picture at the
        // same quality (ImageMagick's encoder) comes.
        const std::string own = dir.File("own.jpg");
        // The benchmark is ImageMagick's own JPEG of the reference at quality 85.
        kvtest::RunCommand("convert " + Quoted(reference) + " -quality 85 " + Quoted(own));
        // The program's page may be at most 0.5 dB less faithful than that benchmark: if the
        // benchmark reaches 38.0 dB, the page needs 37.5 dB or more.
        EXPECT_GE(Compare("PSNR", reference, written), Compare("PSNR", reference, own) - 0.5)
            << "page " << page;
    }
}

// Eight cases cover PDF with JPEG, CCITT or lossless pictures and TIFF with Group 4 or Deflate;
// the name field names each test.
INSTANTIATE_TEST_SUITE_P(
    Modes, DocumentScanTest,
    ::testing::Values(DocumentCase{"PdfGreyJpeg", "gray", "pdf", false, "jpeg"},
                      DocumentCase{"PdfColourJpeg", "color", "pdf", false, "jpeg"},
                      DocumentCase{"PdfLineArt", "lineart", "pdf", false, "ccitt"},
                      DocumentCase{"PdfGreyLossless", "gray", "pdf", true, "image"},
                      DocumentCase{"PdfColourLossless", "color", "pdf", true, "image"},
                      DocumentCase{"TiffLineArt", "lineart", "tif", false, "CCITT Group 4"},
                      DocumentCase{"TiffGrey", "gray", "tif", false, "AdobeDeflate"},
                      DocumentCase{"TiffColour", "color", "tif", false, "AdobeDeflate"}),
    [](const auto& info) { return std::string(info.param.name); });

// A job that fails part way (the shim makes page 4 fail after some of its
// bytes): with a jam, the pages before are written and the message names
// page 4; with a cancel, nothing is written and the old file stays.
struct FailedJobCase {
    const char* name;
    // The status the shim gives for page 4's failure, passed to it as an integer in
    // KV_FAIL_STATUS.
    SANE_Status status;
    int pagesWritten; // 0: the old file stays
    // Text that the program's output must contain.
    const char* said;
};

class FailedDocumentJobTest : public ::testing::TestWithParam<FailedJobCase> {};

// Runs the feeder scan with the failure shim preloaded, then checks the exit status, the message
// and what is left in out.pdf.
TEST_P(FailedDocumentJobTest, PagesBeforeTheFailureAreKeptOrNothingIsWritten) {
    const FailedJobCase& c = GetParam();
    kvtest::SaneConfig config;
    kvtest::TempDir dir;
    const std::string out = dir.File("out.pdf");
    // An existing file whose exact text shows whether the job replaced it.
    std::ofstream(out) << "the old file";
    int status = -1;
    // The shim is preloaded into the program, and its variables choose the page, the number of
    // bytes before the failure and the SANE status.
    const std::string output =
        Korvalet("--scan " + Quoted(out) + " --source " + Quoted(kSource) +
                     " --pages all --resolution 50 --mode gray",
                 &status,
                 "LD_PRELOAD=" + Quoted(KV_FAILURE_SHIM) + " KV_FAIL_PAGE=4 KV_FAIL_AFTER=3000 " +
                     "KV_FAIL_STATUS=" + std::to_string(int(c.status)) + " ");
    // A jam and a cancel both end the program with status 1.
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find(c.said), std::string::npos) << output;
    if (c.pagesWritten == 0) {
        // The content is compared whole: it must still be exactly the text written above, with no
        // newline added.
        EXPECT_EQ(kvtest::RunCommand("cat " + Quoted(out)), "the old file");
        return;
    }
    // After a jam the PDF must be valid and hold just the pages before the failure, which is 3 for
    // a failure on page 4.
    kvtest::RunCommand("qpdf --check " + Quoted(out) + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(kvtest::RunCommand("qpdf --show-npages " + Quoted(out)),
              std::to_string(c.pagesWritten) + "\n");
}

// A jam keeps pages 1 to 3, and a cancel keeps none.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedDocumentJobTest,
    ::testing::Values(FailedJobCase{"Jam", SANE_STATUS_JAMMED, 3, "Page 4 failed"},
                      FailedJobCase{"Cancel", SANE_STATUS_CANCELLED, 0, "was not written"}),
    [](const auto& info) { return std::string(info.param.name); });

// Command lines the program refuses before it scans: status 2 and the reason.
struct UsageCase {
    const char* args;
    const char* said;
};

class DocumentScanUsageTest : public ::testing::TestWithParam<UsageCase> {};

// Each refused line gets an output path in an empty folder, and the folder must stay empty, so the
// refusal comes before any file is created.
TEST_P(DocumentScanUsageTest, IsRefusedWithStatusTwo) {
    kvtest::TempDir dir;
    int status = -1;
    const std::string output =
        Korvalet(std::string(GetParam().args) + " " + Quoted(dir.File("out.pdf")), &status);
    EXPECT_EQ(status, 2) << output;
    EXPECT_NE(output.find(GetParam().said), std::string::npos) << output;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// Each bad value is paired with part of the message that must name it; some cases check only the
// start or the end of that text.
INSTANTIATE_TEST_SUITE_P(
    Lines, DocumentScanUsageTest,
    ::testing::Values(UsageCase{"--scan --pages none", "--pages needs \"all\" or a number"},
                      UsageCase{"--scan --pages 0", "--pages needs"},
                      UsageCase{"--scan --resolution 0", "--resolution needs dots per inch"},
                      UsageCase{"--scan --resolution 0x10", "--resolution needs dots per inch"},
                      UsageCase{"--scan --mode sepia", "--mode needs color, gray or lineart"},
                      UsageCase{"--scan --area 1,2,3", "--area with --scan needs X,Y,W,H"},
                      UsageCase{"--scan --area 1,2,0,4", "a width and a height above 0"},
                      UsageCase{"--scan --jpeg-quality 101",
                                "--jpeg-quality needs a quality from 1 to 100"},
                      UsageCase{"--scan --jpeg-quality 50 --lossless", "exclude each other"},
                      UsageCase{"--full-screen --pages all", "--pages applies to --scan only"},
                      UsageCase{"--full-screen --lossless", "--lossless applies to --scan only"}));

// --jpeg-quality applies only to PDF or TIFF output, so a PNG target is refused with status 2
// before any scan.
TEST(DocumentScanTest, JpegQualityIsRefusedForAOnePagePicture) {
    kvtest::TempDir dir;
    int status = -1;
    const std::string output =
        Korvalet("--scan " + Quoted(dir.File("out.png")) + " --jpeg-quality 50", &status);
    EXPECT_EQ(status, 2) << output;
    EXPECT_NE(output.find("applies to a scan into a PDF or TIFF file"), std::string::npos)
        << output;
}

// Several pages into a format of one page: one file a page, numbered.
TEST(DocumentScanTest, SeveralPagesIntoAOnePageFormatAreNumberedFiles) {
    kvtest::SaneConfig config;
    kvtest::TempDir dir;
    int status = -1;
    // Three pages into PNG without --mode; the references are scanned grey at 50 dpi, so pages
    // scanned without a mode must equal scanimage's grey pages.
    const std::string output = Korvalet("--scan " + Quoted(dir.File("scan.png")) + " --source " +
                                            Quoted(kSource) + " --pages 3 --resolution 50",
                                        &status);
    ASSERT_EQ(status, 0) << output;
    ScanimageBatch(config, "gray", dir);
    // The files are numbered scan-1.png to scan-3.png from the given name's stem, and each is
    // compared exactly with the reference of the same number.
    for (int page = 1; page <= 3; ++page) {
        const std::string name = dir.File("scan-" + std::to_string(page) + ".png");
        ASSERT_TRUE(std::filesystem::exists(name)) << output;
        EXPECT_EQ(Compare("AE", dir.File("ref-" + std::to_string(page) + ".pnm"), name), 0);
    }
    // Exactly three pages: there is no fourth file and no unnumbered scan.png.
    EXPECT_FALSE(std::filesystem::exists(dir.File("scan-4.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("scan.png")));
}

// The area on the glass, in millimetres: the picture scanimage gives for it.
TEST(DocumentScanTest, AreaIsTheDevicesAreaInMillimetres) {
    kvtest::SaneConfig config;
    kvtest::TempDir dir;
    const std::string out = dir.File("area.tif");
    int status = -1;
    // --area is X,Y,W,H in millimetres, here scanned at 100 dpi in colour.
    const std::string output = Korvalet("--scan " + Quoted(out) + " --source " + Quoted(kSource) +
                                            " --resolution 100 --mode color --area 10,20,30,40",
                                        &status);
    ASSERT_EQ(status, 0) << output;
    const std::string reference = dir.File("ref.pnm");
    // scanimage's -l and -t give the top-left corner and -x and -y give the width and height, so
    // 10,20,30,40 is the same area; 30 mm at 100 dpi is about 118 pixels wide.
    kvtest::RunCommand("SANE_CONFIG_DIR=" + Quoted(config.Path()) +
                       " scanimage -d test:0 --mode Color --depth 8 --resolution 100 -l 10 -t 20 "
                       "-x 30 -y 40 --format=pnm > " +
                       Quoted(reference) + " 2>/dev/null");
    // The program's TIFF is compared directly with scanimage's PNM: same pixel size and no
    // differing pixel.
    EXPECT_EQ(kvtest::RunCommand("identify -format '%w %h' " + Quoted(out)),
              kvtest::RunCommand("identify -format '%w %h' " + Quoted(reference)));
    EXPECT_EQ(Compare("AE", reference, out), 0);
}

} // namespace

// What both document formats share: their refusals, their handling of a
// failing source or file, and memory that stays that of one page.
#include "TestPages.h"

#include "documents/DocumentWriter.h"
#include "platform/core/Exceptions.h"
#include "support/ExceptionText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

using kvtest::MessageOf;

// One format under test: open creates a writer for a path and options, and extension gives the
// suffix of the file it writes.
struct TFormat {
    std::string name;
    std::function<std::unique_ptr<kv::IDocumentWriter>(const std::string&,
                                                       const kv::TDocumentOptions&)>
        open;
    std::string extension;
};

// Names a parameter by its format in gtest's messages.
void PrintTo(const TFormat& format, std::ostream* out) {
    *out << format.name;
}

// A sanitizer keeps freed blocks in quarantine, so the process's peak size
// says nothing about what the writer holds there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Compilers that report sanitizers only through __has_feature are caught here.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Each test of the suite runs once for each entry here.
const TFormat kFormats[] = {
    {"Pdf",
     [](const std::string& path, const kv::TDocumentOptions& o) {
         return kv::OpenPdfDocument(path, o);
     },
     ".pdf"},
    {"Tiff",
     [](const std::string& path, const kv::TDocumentOptions& o) {
         return kv::OpenTiffDocument(path, o);
     },
     ".tif"},
};

class DocumentWriter : public ::testing::TestWithParam<TFormat> {
protected:
    std::string File() const { return dir_.File("doc" + GetParam().extension); }
    // Open takes its path from File, so every writer a test opens this way goes to the same file
    // in dir_.
    std::unique_ptr<kv::IDocumentWriter> Open(const kv::TDocumentOptions& options = {}) const {
        return GetParam().open(File(), options);
    }
    kvtest::TempDir dir_;
};

kvtest::TComputedPage WhitePage(int32_t width, int32_t height, plat::TRowLayout layout) {
    return kvtest::TComputedPage(width, height, layout, 0, [=](int32_t, uint8_t* row) {
        std::fill_n(row, layout.RowBytes(width), 0xFF);
    });
}

// Only Open runs inside the lambda, so a bad quality must be refused when the document is opened,
// before any page.
TEST_P(DocumentWriter, RefusesAJpegQualityOutsideOneToAHundred) {
    for (int quality : {0, -5, 101}) {
        kv::TDocumentOptions options;
        options.JpegQuality = quality;
        EXPECT_EQ(MessageOf<plat::EConvertError>([&] { Open(options); }), "Invalid JPEG quality")
            << quality;
    }
}

// Finish needs at least one page, and once it succeeds both AddPage and Finish are refused while
// the page count stays 1.
TEST_P(DocumentWriter, RefusesToFinishWithoutPagesOrToGoOnAfterFinishing) {
    auto writer = Open();
    EXPECT_EQ(MessageOf<plat::EInvalidOperation>([&] { writer->Finish(); }),
              "The document has no pages");
    auto page = WhitePage(8, 8, kvtest::GreyLayout(8));
    writer->AddPage(page);
    writer->Finish();
    EXPECT_EQ(MessageOf<plat::EInvalidOperation>([&] { writer->AddPage(page); }),
              "The document is finished");
    EXPECT_EQ(MessageOf<plat::EInvalidOperation>([&] { writer->Finish(); }),
              "The document is finished");
    EXPECT_EQ(writer->Pages(), 1);
}

TEST_P(DocumentWriter, RefusesPagesItCannotStore) {
    struct TCase {
        const char* what;
        int32_t width;
        int32_t height;
        plat::TRowOrder order;
        int bits;
        const char* message;
    };
    // The last case is 1073741823 RGB pixels wide, about 3.2 billion bytes a row, which must be
    // refused as a size rather than as a format.
    const TCase cases[] = {
        {"grey of 4 bits", 4, 4, plat::TRowOrder::Grey, 4, "Unsupported pixel format"},
        {"BGR of 16 bits", 4, 4, plat::TRowOrder::Bgr, 16, "Unsupported pixel format"},
        {"RGB of 32 bits", 4, 4, plat::TRowOrder::Rgb, 32, "Unsupported pixel format"},
        {"indexed of 2 bits", 4, 4, plat::TRowOrder::Indexed, 2, "Unsupported pixel format"},
        {"565 of 24 bits", 4, 4, plat::TRowOrder::Bgr565, 24, "Unsupported pixel format"},
        {"no columns", 0, 4, plat::TRowOrder::Grey, 8, "Invalid bitmap size"},
        {"no rows", 4, 0, plat::TRowOrder::Rgb, 24, "Invalid bitmap size"},
        {"rows past 32 bits", INT32_MAX / 2, 1, plat::TRowOrder::Rgb, 24, "Invalid bitmap size"},
    };
    auto writer = Open();
    for (const TCase& c : cases) {
        plat::TRowLayout layout;
        layout.Order = c.order;
        layout.Bits = c.bits;
        // Reading a row fails the test, so each refusal must come before any row is asked for.
        kvtest::TComputedPage page(c.width, c.height, layout, 0, [](int32_t, uint8_t*) {
            ADD_FAILURE() << "a refused page's rows were read";
        });
        EXPECT_EQ(MessageOf<plat::EInvalidGraphic>([&] { writer->AddPage(page); }), c.message)
            << c.what;
    }
    // One writer takes every case in turn, and none of the refusals counts as a page.
    EXPECT_EQ(writer->Pages(), 0);
}

TEST_P(DocumentWriter, PassesOnTheSourcesOwnErrorAndTakesNothingMore) {
    for (const plat::TRowLayout& layout : {kvtest::GreyLayout(1), kvtest::GreyLayout(8)}) {
        auto writer = Open();
        // The source throws on row 40 of 64, after part of the page has already been taken.
        kvtest::TComputedPage page(64, 64, layout, 0, [&](int32_t y, uint8_t* row) {
            if (y == 40) throw plat::EReadError("Stream read error");
            std::fill_n(row, layout.RowBytes(64), 0x0F);
        });
        // The source's own exception type and message come through unchanged.
        EXPECT_EQ(MessageOf<plat::EReadError>([&] { writer->AddPage(page); }), "Stream read error");
        // Half a page is in the file: it cannot be completed into a document.
        auto good = WhitePage(8, 8, layout);
        EXPECT_EQ(MessageOf<plat::EInvalidOperation>([&] { writer->AddPage(good); }),
                  "The document is incomplete: a page failed");
        EXPECT_EQ(MessageOf<plat::EInvalidOperation>([&] { writer->Finish(); }),
                  "The document is incomplete: a page failed");
        EXPECT_EQ(writer->Pages(), 0);
    }
}

TEST_P(DocumentWriter, RaisesTheFilesErrors) {
    // A missing folder fails at opening, before any page.
    EXPECT_THROW(GetParam().open(dir_.File("missing-folder/doc"), {}), plat::EFCreateError);
    // A full disk: every write fails.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // On Linux, /dev/full opens but fails every write for lack of space, so the error must surface
    // from the writer's own output.
    auto writer = GetParam().open("/dev/full", {});
    kvtest::TComputedPage page(1000, 1000, kvtest::RgbLayout(), 0, [](int32_t y, uint8_t* row) {
        for (int x = 0; x < 3000; ++x)
            row[x] = uint8_t(x * 7 + y * 13);
    });
    // Either call may be the one whose write fails, so the expectation spans both.
    EXPECT_THROW(
        {
            writer->AddPage(page);
            writer->Finish();
        },
        plat::EInOutError);
}

// Thirty A4 pages at 300 dpi (26 MB each in colour) go through a writer whose
// memory, measured as the process's peak resident size, grows by less than one
// page after the first. The pages are computed row by row, so nothing but the
// writer could hold them; the work runs in a child process, whose peak is its own.
TEST_P(DocumentWriter, MemoryStaysThatOfOnePage) {
    constexpr int32_t kWidth = 2480, kHeight = 3508;
    // 2480 * 3508 * 3 / 1024 = 25487 KiB, the growth the peak must stay under.
    constexpr long kColourPageKiB = long(kWidth) * kHeight * 3 / 1024;
    if (kSanitized) GTEST_SKIP() << "peak memory is the sanitizer's in this build";
    // The child does the work and reports by exit code; the parent only waits for it and reads
    // that code.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        try {
            kv::TDocumentOptions options;
            // Deflate in both formats: its window and blocks are the largest
            // state a page carries.
            options.Lossless = true;
            auto writer = GetParam().open(File(), options);
            auto colour = kvtest::TComputedPage(kWidth, kHeight, kvtest::RgbLayout(), 300,
                                                [](int32_t y, uint8_t* row) {
                                                    for (int32_t x = 0; x < 3 * kWidth; ++x)
                                                        row[x] = uint8_t(x / 3 + y);
                                                });
            auto lineArt = kvtest::TComputedPage(
                kWidth, kHeight, kvtest::GreyLayout(1), 300, [](int32_t y, uint8_t* row) {
                    for (int32_t x = 0; x < kWidth / 8; ++x)
                        row[x] = uint8_t((x + y) % 5 ? 0xFF : 0x81);
                });
            // One page of each kind goes in before the baseline, so the state a page needs is
            // already in the peak being compared.
            writer->AddPage(colour);
            writer->AddPage(lineArt);
            rusage before{};
            getrusage(RUSAGE_SELF, &before);
            for (int i = 0; i < 28; ++i)
                writer->AddPage(i % 2 ? lineArt : colour);
            writer->Finish();
            rusage after{};
            getrusage(RUSAGE_SELF, &after);
            // ru_maxrss is in KiB on Linux, the unit kColourPageKiB uses.
            const long grown = after.ru_maxrss - before.ru_maxrss;
            std::fprintf(stderr, "peak grew by %ld KiB over 28 pages of up to %ld KiB\n", grown,
                         kColourPageKiB);
            // Exit code 0 means the growth stayed below one colour page and 1 means it did not;
            // the handler below uses 2 when the writer raised.
            code = grown < kColourPageKiB ? 0 : 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            code = 2;
        }
        // _exit leaves the child without running exit handlers or the rest of the test program,
        // which belong to the parent.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal fails the test, just as one with a nonzero code does.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: memory grew by a page or more; 2: the writer raised";
}

INSTANTIATE_TEST_SUITE_P(Formats, DocumentWriter, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<TFormat>& info) {
                             return info.param.name;
                         });

} // namespace

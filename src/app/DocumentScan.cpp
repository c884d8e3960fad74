/*
 * Runs a command-line scan job. ScanDocument calls back once per page, and each page goes either
 * into a TScanDocument that is committed at the end or into its own saved file. The outcome is
 * then reported on out and err, and the exit status is returned.
 */
#include "app/DocumentScan.h"

#include "platform/core/Exceptions.h"
#include "shell/PageFileNames.h"
#include "twain/DibBitmap.h"

#include <memory>
#include <vector>

namespace kv {

namespace {

// Frees a page block on every way out unless it was handed on.
struct TPageBlock {
    explicit TPageBlock(plat::HGLOBAL b) : block(b) {}
    ~TPageBlock() { plat::GlobalFree(block); }
    TPageBlock(const TPageBlock&) = delete;
    TPageBlock& operator=(const TPageBlock&) = delete;
    plat::HGLOBAL Release() {
        plat::HGLOBAL b = block;
        block = nullptr;
        return b;
    }
    // Release sets this to nullptr, so the destructor does not free a block that was handed on.
    plat::HGLOBAL block;
};

// For example, 3 gives "pages 1 to 3" and 1 gives "page 1".
std::string PageList(int pages) {
    return pages == 1 ? "page 1" : "pages 1 to " + std::to_string(pages);
}

} // namespace

int RunDocumentScan(const TDocumentScanJob& job, std::ostream& out, std::ostream& err) {
    std::unique_ptr<TScanDocument> document;
    if (job.Document)
        document = std::make_unique<TScanDocument>(job.Output, *job.Document, job.DocumentOptions);
    std::vector<std::string> written;
    const TDocumentScanOutcome outcome =
        ScanDocument(job.Settings, [&](plat::HGLOBAL page, int number) {
            // Held here so the block is freed if loading or saving the bitmap throws.
            TPageBlock block(page);
            if (document) {
                document->AddPage(block.Release());
                return;
            }
            plat::TBitmap bitmap;
            twain::LoadDeviceBitmapFromDib(block.block, bitmap);
            // The block is freed as soon as the bitmap holds the pixels, before the slower save.
            plat::GlobalFree(block.Release());
            if (job.PixelFormat) bitmap.SetPixelFormat(*job.PixelFormat);
            const std::string name =
                job.Settings.Pages == 1 ? job.Output : NumberedFileName(job.Output, number);
            written.push_back(SaveResultImage(bitmap, name, job.FilterIndex, job.SaveOptions));
        });
    if (outcome.Cancelled) {
        // The user (or the device) stopped the job: the document is dropped
        // and the old file stays. Single pages already written stay too.
        err << "korvalet: " << outcome.Failure << "\n";
        if (document)
            err << "The scan was cancelled; \"" << job.Output << "\" was not written.\n";
        else if (!written.empty())
            err << "The scan was cancelled; the " << PageList(outcome.Pages)
                << " that came are saved.\n";
        return 1;
    }
    if (document) {
        document->Commit();
        written.push_back(job.Output);
    }
    for (const std::string& name : written)
        if (name != job.Output) out << "Written to " << name << "\n";
    if (outcome.Failure.empty()) {
        // For example, with 5 pages asked for, no failure and 3 that came, the feeder ran out and
        // the result is 1.
        if (job.Settings.Pages <= 1 || outcome.Pages >= job.Settings.Pages) return 0;
        err << "korvalet: The feeder ran out after " << outcome.Pages << " of the "
            << job.Settings.Pages << " pages asked for; they are saved.\n";
        return 1;
    }
    err << "korvalet: " << outcome.Failure << "\n"
        << "The " << PageList(outcome.Pages) << " that came " << (outcome.Pages == 1 ? "is" : "are")
        << " saved" << (document ? " in \"" + job.Output + "\"" : std::string()) << ".\n";
    return 1;
}

} // namespace kv

/*
 * Streams scan pages into a PDF or TIFF writer opened on the replacement's path. Only Commit
 * finishes the writer and puts the file in the target's place.
 */
#include "shell/ScanDocument.h"

#include "documents/DocumentWriter.h"
#include "twain/DibRowSource.h"

namespace kv {

TScanDocument::TScanDocument(const std::string& target, TDocumentKind kind,
                             const TScanDocumentOptions& options)
    : replacement_(target) {
    TDocumentOptions documentOptions;
    documentOptions.JpegQuality = options.JpegQuality;
    documentOptions.Lossless = options.Lossless;
    writer_ = kind == TDocumentKind::Pdf
                  ? OpenPdfDocument(replacement_.Path(), documentOptions, target)
                  : OpenTiffDocument(replacement_.Path(), documentOptions, target);
}

TScanDocument::~TScanDocument() = default;

void TScanDocument::AddPage(plat::HGLOBAL page) {
    // Ownership of page passes to rows here, so the caller must not free it afterwards.
    twain::TDibRowSource rows(page); // owns the block from here on
    writer_->AddPage(rows);
    // Counted only after the writer accepted the page, so Pages() leaves out a page that raised.
    ++pages_;
}

void TScanDocument::Commit() {
    writer_->Finish();
    writer_.reset(); // the writer's handle closes before the file takes its place
    replacement_.Commit();
}

} // namespace kv

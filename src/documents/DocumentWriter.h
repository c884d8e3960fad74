#pragma once
// Multi-page documents: a PDF or a TIFF that takes pages one at a time and
// writes each as it comes, so memory stays that of one page however many pages
// a job has. Each page gets the compression its picture calls for:
//   - line art (1-bit grey, or 1-bit indexed with a black-and-white palette):
//     CCITT Group 4;
//   - grey (8-bit) and colour (everything else, indexed pictures of more than
//     one bit included): in a PDF, JPEG at JpegQuality, or Flate when
//     Lossless; in a TIFF always Deflate (no predictor), which every TIFF
//     reader decodes where JPEG-in-TIFF is patchy.
// The page size is the picture's size at its resolution (72 pixels per inch
// when the source does not know it).
#include "platform/core/RowSource.h"

#include <memory>
#include <string>

namespace kv {

struct TDocumentOptions {
    int JpegQuality = 85;  // grey and colour pages, 1..100
    bool Lossless = false; // Flate (PDF) / Deflate (TIFF) instead of JPEG for grey and colour
};

class IDocumentWriter {
public:
    virtual ~IDocumentWriter() = default;
    // Compresses and writes the page. Raises plat::EInvalidGraphic "Unsupported
    // pixel format" for a layout the writer does not know and "Invalid bitmap
    // size" for a page without pixels or too large for the format (a JPEG
    // page's sides end at 65500 pixels), both before
    // anything of the page is written; the file's exceptions on write errors
    // and the source's own when a row cannot be read. A page refused before
    // writing leaves the document as it was; after any other exception the
    // file is incomplete, the caller discards it, and later calls raise
    // plat::EInvalidOperation "The document is incomplete: a page failed".
    virtual void AddPage(plat::IRowSource& page) = 0;
    // Completes the file (the PDF's page tree, cross-reference table and
    // trailer; the TIFF's last directory) and closes it. Raises
    // plat::EInvalidOperation "The document has no pages" when no page was
    // added (neither format has a valid empty file), the file's exceptions on
    // write errors. Later calls, and AddPage after it, raise EInvalidOperation.
    virtual void Finish() = 0;
    virtual int Pages() const = 0;
};

// Create (or truncate) the file at path; plat::EFCreateError when it cannot
// be created, naming shownName if given (the target a replacement's path
// stands in for). The caller writes into a plat::TFileReplacement's path and
// commits after Finish, so a failed job leaves the old file. A writer dropped
// without Finish closes its file as far as it was written.
// Raises plat::EConvertError "Invalid JPEG quality" when options.JpegQuality
// lies outside 1..100.
std::unique_ptr<IDocumentWriter> OpenPdfDocument(const std::string& path,
                                                 const TDocumentOptions& options,
                                                 const std::string& shownName = {});
std::unique_ptr<IDocumentWriter> OpenTiffDocument(const std::string& path,
                                                  const TDocumentOptions& options,
                                                  const std::string& shownName = {});

} // namespace kv

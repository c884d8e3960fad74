#pragma once
// The pages of a scan as one multi-page document, PDF or TIFF, each page
// compressed by what it holds (line art, grey, colour). The document is
// written into the replacement of the target as the pages come, one page in
// memory at a time, and takes the target's place only in Commit: a job that
// fails or is dropped leaves the old file as it was.
#include "platform/core/FileReplacement.h"
#include "platform/core/MemoryBlocks.h"

#include <memory>
#include <string>

namespace kv {

class IDocumentWriter;

enum class TDocumentKind { Pdf, Tiff };

struct TScanDocumentOptions {
    int JpegQuality = 85; // grey and colour PDF pages, 1 to 100
    bool Lossless = false;
};

class TScanDocument {
public:
    // Raises what the replacement raises when no new file can be made.
    TScanDocument(const std::string& target, TDocumentKind kind,
                  const TScanDocumentOptions& options);
    ~TScanDocument();
    TScanDocument(const TScanDocument&) = delete;
    TScanDocument& operator=(const TScanDocument&) = delete;

    // Takes the page (a packed device-independent bitmap as a scan delivers
    // it), writes it and releases it. Raises plat::EInvalidGraphic for a
    // block that holds no valid picture and what the writer raises.
    void AddPage(plat::HGLOBAL page);
    int Pages() const { return pages_; }
    // Ends the document and puts it in the target's place.
    void Commit();

private:
    plat::TFileReplacement replacement_;
    std::unique_ptr<IDocumentWriter> writer_;
    int pages_ = 0;
};

} // namespace kv

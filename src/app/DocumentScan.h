#pragma once
// A scan of several pages, or of any number into a PDF or TIFF document,
// from the command line.
#include "app/ScannerCommand.h"
#include "platform/core/Bitmap.h"
#include "shell/SaveDispatch.h"
#include "shell/ScanDocument.h"

#include <optional>
#include <ostream>
#include <string>

namespace kv {

struct TDocumentScanJob {
    TDocumentScanSettings Settings;
    // A document: every page into Output, written at the end. Otherwise
    // every page into its own file named by NumberedFileName(Output, n),
    // written as it comes with the save dialog's entry FilterIndex.
    std::optional<TDocumentKind> Document;
    TScanDocumentOptions DocumentOptions;
    std::string Output;
    int FilterIndex = 0;
    TSaveOptions SaveOptions;
    std::optional<plat::TPixelFormat> PixelFormat;
};

// Runs the job: 0 when every page asked for came and was written; 1 with
// the reason on err otherwise. Pages that came before a failure are written
// (the document with those pages), and the message names the page that
// failed; a cancelled job writes no document. Raises plat::Exception for a
// failure before the first page (nothing is written then).
int RunDocumentScan(const TDocumentScanJob& job, std::ostream& out, std::ostream& err);

} // namespace kv

#pragma once
// The compressed data of one page, written straight into the document's file
// as the rows come: the formats wrap it (a PDF stream, a TIFF strip) but the
// data is the same for both. Each returns the number of bytes it wrote.
#include "documents/DocumentFile.h"
#include "documents/Group4Encoder.h"
#include "documents/PageRows.h"

#include <cstdint>

namespace kv {

// Line art as CCITT Group 4, ended by the end-of-facsimile block.
uint64_t WriteGroup4(TDocumentFile& file, TPageRows& rows);
// The same from row `from` on, with the encoder that coded the rows before it:
// what it holds is written first.
uint64_t WriteGroup4(TDocumentFile& file, TPageRows& rows, TGroup4Encoder& encoder, int32_t from);
// A zlib stream (RFC 1950) of the rows as they lie, without a predictor.
uint64_t WriteZlib(TDocumentFile& file, TPageRows& rows);
// A baseline JFIF stream at quality (1..100); grey pages as one component.
uint64_t WriteJpeg(TDocumentFile& file, TPageRows& rows, int quality);

} // namespace kv

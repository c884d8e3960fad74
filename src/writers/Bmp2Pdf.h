#pragma once
// The PDF writer: one bitmap as a single-page PDF 1.2 file whose page is the
// image's size in pixels (one unit a pixel), showing the image as an
// uncompressed 8-bit RGB image XObject. Objects are numbered 1 catalog,
// 2 page tree, 3 page, 4 image, 5 page content; every line ends with a single
// line feed.
#include "platform/core/Bitmap.h"
#include "platform/core/RowSource.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// Writes bitmap to fileName (created or truncated).
// Raises plat::Exception "Bitmap is nil" for a null bitmap, "SaveName is nil"
// for an empty name and "Bitmap is empty" for a bitmap without pixels (a page
// of no size is not a usable PDF); plat::EOutOfMemory when the pixel block
// would not fit the 32-bit lengths of the file; what the platform's 24-bit
// conversion raises. All of these come before the file is created.
// plat::EFCreateError when the file cannot be created; the stream's exceptions
// on write errors, leaving the file as far as it was written.
void SavePdfFile(const plat::TBitmap* bitmap, const std::string& fileName);
// The same for a picture as rows ("Bitmap is empty" for one without pixels).
void SavePdfFile(plat::IRowSource& rows, const std::string& fileName);

// Inner steps of SavePdfFile.

// The image's pixels as the PDF stores them: rows top first, pixels left to
// right, each red, green, blue; exactly 3 × width × height bytes, no row padding.
std::vector<uint8_t> BuildPdfPixels(const plat::TBitmap& bitmap);
// Appends the page content object (drawing image /Im0 over a width × height page).
void WritePdfContent(std::string& out, int objectNumber, int32_t width, int32_t height);
// Appends the cross-reference table for objects 1 to 5 at the given offsets.
void WritePdfXref(std::string& out, const std::array<int64_t, 5>& offsets);

} // namespace kv

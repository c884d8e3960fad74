#pragma once
// The save command's GIF road, shared by the window and the command line.
#include "gif/GIFTypes.h"
#include "gif/Reduction.h"
#include "platform/core/Bitmap.h"
#include "platform/core/RowSource.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kv {

// Saves bitmap as a GIF file the way the save command does: rdMonochrome for a
// monochrome bitmap, else rdHalftone256; LZW; Floyd-Steinberg; reduction and
// dither can be overridden. A bitmap that is not 1, 4 or 8 bits per pixel is
// left 24-bit. Errors of the GIF writer and of the file propagate; rdNone on
// a picture of more than 256 colours raises GIFException "Color table
// overflow" followed by what happened and which reductions fit.
void SaveGifFile(plat::TBitmap& bitmap, const std::string& fileName,
                 std::optional<TReductionMethod> reduction = {},
                 std::optional<TDitherMethod> dither = {});

// The file SaveGifFile writes of the picture rows gives, without the picture
// in memory: a 1-, 4- or 8-bit bitmap's indices (TBitmapRows) with its
// colours, any other rows read as 24-bit rows (once, or twice in turn for the
// quantizing methods) through the reduction, by default rdMonochrome for a
// monochrome bitmap's rows, else rdHalftone256. Not for rdNone, which keeps
// every colour of the picture and so needs it whole.
void SaveGifRows(plat::IRowSource& rows, const std::string& fileName,
                 std::optional<TReductionMethod> reduction = {},
                 std::optional<TDitherMethod> dither = {});

// Whether the GIF writer keeps the rows' indices and colours as they are
// (a 1-, 4- or 8-bit bitmap's) rather than reduce the picture.
bool GifKeepsIndices(const plat::TRowLayout& layout);

} // namespace kv

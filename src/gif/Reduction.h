#pragma once
// Colour reduction: a bitmap of any pixel format becomes an 8-bit bitmap whose
// colour table is a chosen palette and whose pixels index it.
#include "gif/GIFTypes.h"
#include "platform/core/Bitmap.h"

#include <functional>
#include <memory>
#include <vector>

namespace kv {

// Reduces source with method and dither; quantizeBits (clamped to 0..8) is the
// colour count exponent of rdQuantize; customPalette (not owned, may be null)
// is used by rdCustomPalette.
//
// rdNone returns a 24-bit copy and leaves source as it is. Every other method
// first switches source itself to pf24bit (its pixels stay the same) and
// returns an 8-bit device-independent bitmap with a 256-entry colour table: the
// method's palette, then black. A method past rdCustomPalette, a dither past
// dtBurkes, or an empty palette (rdCustomPalette without one) returns an empty
// bitmap. Raises the TDIBWriter errors for an empty source, and
// plat::EOutOfResources when the screen's device context cannot be had for the
// halftone palette.
std::unique_ptr<plat::TBitmap> ReduceBitmap(plat::TBitmap& source, TReductionMethod method,
                                            TDitherMethod dither, int quantizeBits,
                                            plat::HPALETTE customPalette);

// Rows of a 24-bit picture (B, G, R), top first: row y, valid until the next
// call.
using TBgrRows = std::function<const uint8_t*(int32_t y)>;

// What ReduceBitmap returns for a pf24bit source of width × height pixels
// whose rows are handed over by rows instead: asked for in order, once, or
// twice in turn where the palette is made from the picture (rdQuantize,
// rdQuantizeSystem), so the source need not be in memory. rdNone, which
// keeps every colour of the source, returns an empty bitmap here.
std::unique_ptr<plat::TBitmap> ReduceRows(int32_t width, int32_t height, TReductionMethod method,
                                          TDitherMethod dither, int quantizeBits,
                                          plat::HPALETTE customPalette, const TBgrRows& rows);

// What ReduceRows makes, without the bitmap: its pixels go to indices
// (width × height bytes, rows top first, no padding) and its colour table (256
// entries: the palette, then black) is returned. An empty table, and nothing
// written, where ReduceRows returns an empty bitmap. Raises what the bitmap's
// making would, with the same messages.
std::vector<plat::TPaletteEntry> ReduceRowsToIndices(int32_t width, int32_t height,
                                                     TReductionMethod method, TDitherMethod dither,
                                                     int quantizeBits, plat::HPALETTE customPalette,
                                                     const TBgrRows& rows,
                                                     std::vector<uint8_t>& indices);

// The palette rdQuantizeSystem builds: the first 10 system colours, up to 236
// quantized colours, then the last 10 system colours, as a screen's system
// palette frames the colours of an application.
std::vector<plat::TPaletteEntry> SystemQuantizedPalette(plat::TBitmap& source24);

} // namespace kv

#pragma once
// Byte layouts of the two metafile forms the metafile handler writes, each
// holding one stretched device-independent-bitmap drawing of a whole picture:
// an enhanced metafile (EMF) and a placeable Windows metafile (WMF). Both are
// written front to back, so the target stream needs no seeking.
#include "imagelib/LinearBitmap.h"
#include "imagelib/Streams.h"

#include <cstdint>

namespace kv {

// Size of the drawing and of the reference device it was recorded for.
struct TMetafileGeometry {
    int32_t Width = 0; // picture, device pixels
    int32_t Height = 0;
    int32_t FrameWidth = 0; // picture, 0.01 mm
    int32_t FrameHeight = 0;
    int32_t DeviceWidth = 0; // reference device, pixels
    int32_t DeviceHeight = 0;
    int32_t DeviceWidthMM = 0; // reference device, millimetres
    int32_t DeviceHeightMM = 0;
};

constexpr int32_t PlaceableUnitsPerInch = 96;

// The frame of a picture of width × height pixels on a device of the given
// size in pixels and millimetres: pixels × (millimetres × 100) div device
// pixels, in 64-bit arithmetic. A device without a known size (0 or less in
// either) counts as 96 pixels per inch.
TMetafileGeometry MetafileGeometry(int32_t width, int32_t height, int32_t deviceWidth,
                                   int32_t deviceHeight, int32_t deviceWidthMM,
                                   int32_t deviceHeightMM);

// The placeable header's right or bottom in 1/96 inch for a frame side in
// 0.01 mm, rounded to the nearest unit.
int32_t PlaceableExtent(int32_t frameSide);

// EMR_HEADER, EMR_SETSTRETCHBLTMODE (COLORONCOLOR) twice, EMR_STRETCHDIBITS
// with a top-down DIB of the picture at (0, 0) and its own size, EMR_EOF.
// The bitmap must be present in one of the four formats. Raises
// ELinearBitmap "Invalid bitmap size" when the file would not fit 32 bits.
void WriteEnhancedMetafile(TBaseStream& out, const TLinearBitmap& bitmap,
                           const TMetafileGeometry& geometry);

// The 22-byte placeable header (96 units per inch), the META header, then
// META_SETMAPMODE (anisotropic), META_SETWINDOWORG, META_SETWINDOWEXT,
// META_SETSTRETCHBLTMODE (COLORONCOLOR) twice, META_STRETCHDIB with a
// bottom-up DIB of the picture (pf32bit as 24 bits), META_EOF. Raises ELinearBitmap
// "Invalid bitmap size" when a side or the header extent exceeds the format's
// signed 16-bit coordinates, before anything is written.
void WritePlaceableMetafile(TBaseStream& out, const TLinearBitmap& bitmap,
                            const TMetafileGeometry& geometry);

} // namespace kv

#pragma once
// Binary PGM/PPM files on the command line's short roads: straight into the
// image library's picture for a convert into one of the library's writers
// (one pass and one buffer where the general road reads a device-dependent
// bitmap and copies it), or row by row into the JPEG, BMP, PNG and TIFF
// writers, with no picture in memory at all.
#include "gif/GIFTypes.h"
#include "imagelib/LinearBitmap.h"
#include "platform/core/Bitmap.h"

#include <memory>
#include <string>

namespace kv {

// The 24-bit picture (B, G, R; grey as equal parts) that ReadImageFile and the
// library's copy of its result would give, or nullptr when this road does not
// apply (not such a file, or a screen format other than 32 bits, whose
// device-dependent bitmaps would round the colours): the general road then
// reads the file. Raises ReadImageFile's exceptions for a damaged file.
std::unique_ptr<TLinearBitmap> ReadPnmAsLibraryPicture(const std::string& fileName);

// When written's extension picks the library's JPEG writer: writes the file
// that ReadPnmAsLibraryPicture and that writer would give, with the rows
// going from the file to the compressor one at a time and no picture in
// memory, and returns true. False when this road does not apply (as above, or
// samples of other than 8 bits, which the general road reads whole before
// writing); a file shorter than its header says raises ReadImageFile's
// damaged text before anything is written.
bool SavePnmAsLibraryJpeg(const std::string& fileName, const std::string& written);

// The picture ReadImageFile gives, converted to pf24bit as the GIF writer
// converts what it is given, read straight into that form; nullptr when the
// road does not apply (as above).
std::unique_ptr<plat::TBitmap> ReadPnmAs24BitBitmap(const std::string& fileName);

// The same road into the GIF writer with this reduction and dither: the file
// SaveGifFile writes of ReadPnmAs24BitBitmap's picture, the rows read from
// the file (twice where the palette is made from the picture) into the
// reduced 8-bit picture, with no 24-bit picture in memory. False when the
// road does not apply (as above, or rdNone, which needs the picture).
bool SavePnmAsGif(const std::string& fileName, const std::string& written,
                  TReductionMethod reduction, TDitherMethod dither);

// The same road into the library's BMP writer, the rows read from the bottom
// up; false when the road does not apply (as above).
bool SavePnmAsLibraryBmp(const std::string& fileName, const std::string& written);

// The same road into the library's PNG/MNG writer; false when the road does
// not apply (as above).
bool SavePnmAsLibraryPng(const std::string& fileName, const std::string& written);

// The same road into the TIFF writer: the file it writes of the general
// road's picture. False when the road does not apply (as above).
bool SavePnmAsTiff(const std::string& fileName, const std::string& written);

} // namespace kv

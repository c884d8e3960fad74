#pragma once
// The save dispatch that the main window's save command and the command line
// share: the save dialog's filter (the image library's entries, then four
// fixed ones), the completion of a typed name, and the writer the 1-based
// entry index selects:
//   1 .. K   the image library, by the extension of the name
//   K + 1    "JPG better compression" (progressive JPEG), under the name
//   K + 2    the TIFF writer, the name's extension replaced by ".TIF"
//   K + 3    the GIF writer, the extension replaced by ".gif"
//   K + 4    the PDF writer, the extension replaced by ".pdf"
// K is the number of entries in the library's save filter at the moment of
// saving, so plug-in formats never push the fixed entries onto a wrong writer.
#include "gif/GIFTypes.h"
#include "platform/core/Bitmap.h"
#include "platform/core/RowSource.h"

#include <optional>
#include <string>
#include <vector>

namespace kv {

extern const char* const FixedFilterEntries[4];
extern const char* const PluginSaveOptions; // "rate=0.05"

// The library's entries now (the registry's save filter), at least 0.
int LibraryEntryCount();
// The dialog's filter: the registry's save filter followed by the fixed
// entries (the first without its leading "|" when the registry's text already
// ends with one).
std::string SaveDialogFilter();
// The "description|pattern" pairs of a filter text.
std::vector<std::string> FilterEntries(const std::string& filter);

enum class TSaveWriter { None, Library, BetterJpeg, Tiff, Gif, Pdf };
TSaveWriter WriterForIndex(int filterIndex, int libraryEntries);

// A name typed without an extension gets the chosen entry's first pattern's
// extension ("*.png" gives "name.png"), else "bmp" (the dialog's default).
// A name with an extension is returned as it is.
std::string CompleteFileName(const std::string& fileName, const std::string& filter,
                             int filterIndex);

// The name the writer of filterIndex writes for a (completed) name.
std::string WrittenFileName(const std::string& fileName, int filterIndex, int libraryEntries);

struct TSaveOptions {
    // GIF only; unset: rdMonochrome for a monochrome picture, else
    // rdHalftone256, with Floyd-Steinberg dithering.
    std::optional<TReductionMethod> GifReduction;
    std::optional<TDitherMethod> GifDither;
    // Write under fileName unchanged (the command line, where OUT's own
    // extension chose the writer), not under the entry's replaced extension.
    bool NameAsGiven = false;
};

// Writes the picture rows gives with the writer of filterIndex (1-based, K
// counted now) under fileName (completed already): the one road from a
// producer of rows to every writer. Returns the name written, or "" when the
// index selects no writer (nothing is written, nothing reported). Sets the
// plug-in options text first. Raises what the writer and rows raise; a
// failed save keeps an old file. A bitmap's rows (TBitmapRows) are kept at
// its depth where the writer keeps a bitmap's: the library's 8- and 32-bit
// pictures, TIFF's and GIF's palettes; other rows are written in 24 bits
// (the library's 8-bit indices as they are). The GIF reduction rdNone reads
// the rows into a 24-bit bitmap first.
std::string SaveRows(plat::IRowSource& rows, const std::string& fileName, int filterIndex,
                     const TSaveOptions& options = {});

// SaveRows of result's rows. After the GIF writer's reduction, result is
// 24-bit (its pixels unchanged) when it was not 1, 4 or 8 bits per pixel.
std::string SaveResultImage(plat::TBitmap& result, const std::string& fileName, int filterIndex,
                            const TSaveOptions& options = {});

// The name SaveRows and SaveResultImage write under.
std::string SavedFileName(const std::string& fileName, int filterIndex,
                          const TSaveOptions& options = {});

// The extensions (lower case, without dot) that some writer saves: the
// library's by its save filter, then "tif", "tiff", "gif", "pdf"; sorted.
std::vector<std::string> KnownExtensions();

// The pixel formats the writer of filterIndex can store for fileName (the
// library's writers differ by extension: PNG, MNG and plug-in modules take
// no pf32bit).
std::vector<plat::TPixelFormat> StorablePixelFormats(const std::string& fileName, int filterIndex);

} // namespace kv

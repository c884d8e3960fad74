#include "shell/SaveDispatch.h"

#include "gif/SaveGifFile.h"
#include "imagelib/BMPLoader.h"
#include "imagelib/BitmapLoaders.h"
#include "imagelib/ImageDLLLoader.h"
#include "imagelib/LinearBitmap.h"
#include "platform/core/BitmapRows.h"
#include "platform/core/Files.h"
#include "platform/core/RowConversion.h"
#include "shell/PluginHooks.h"
#include "writers/Bmp2Pdf.h"
#include "writers/Bmp2Tiff.h"
#include "writers/ProgressiveJpeg.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

namespace kv {

const char* const FixedFilterEntries[4] = {
    "|JPG better compression (*.jpg)|*.jpg",
    "|As TIFF (*.TIFF)|*.tif",
    "|As GIF (*.GIF)|*.gif",
    "|As PDF (*.PDF)|*.PDF",
};

const char* const PluginSaveOptions = "rate=0.05";

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The extension of the last path component (without the dot), "" for none.
std::string ExtensionOf(const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return fileName.substr(dot + 1);
}

// The extensions of a "description|pattern" pair's patterns ("*.png;*.mng").
std::vector<std::string> PatternExtensions(const std::string& entry) {
    std::vector<std::string> extensions;
    const size_t bar = entry.find('|');
    if (bar == std::string::npos) return extensions;
    const std::string patterns = entry.substr(bar + 1);
    size_t start = 0;
    while (start <= patterns.size()) {
        const size_t end = std::min(patterns.find(';', start), patterns.size());
        const std::string pattern = patterns.substr(start, end - start);
        // Only a plain "*.ext" names one extension; "*.*" and the like do not.
        if (pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0 &&
            pattern.find_first_of("*?[", 2) == std::string::npos)
            extensions.push_back(pattern.substr(2));
        start = end + 1;
    }
    return extensions;
}
} // namespace

int LibraryEntryCount() {
    return int(FilterEntries(BitmapLoaders().GetSaveFilter()).size());
}

std::string SaveDialogFilter() {
    std::string filter = BitmapLoaders().GetSaveFilter();
    // A library text may end in "|" (a plug-in's filter may, when its entry
    // sorts last): that is the separator the fixed entry begins with, and a
    // second one would pair every later description with the wrong pattern.
    const bool separated = !filter.empty() && filter.back() == '|';
    filter += FixedFilterEntries[0] + (separated ? 1 : 0);
    for (size_t i = 1; i < std::size(FixedFilterEntries); ++i)
        filter += FixedFilterEntries[i];
    return filter;
}

std::vector<std::string> FilterEntries(const std::string& filter) {
    std::vector<std::string> entries;
    SplitFilterPairs(filter, entries);
    return entries;
}

TSaveWriter WriterForIndex(int filterIndex, int libraryEntries) {
    if (filterIndex >= 1 && filterIndex <= libraryEntries) return TSaveWriter::Library;
    switch (filterIndex - libraryEntries) {
    case 1:
        return TSaveWriter::BetterJpeg;
    case 2:
        return TSaveWriter::Tiff;
    case 3:
        return TSaveWriter::Gif;
    case 4:
        return TSaveWriter::Pdf;
    default:
        return TSaveWriter::None;
    }
}

std::string CompleteFileName(const std::string& fileName, const std::string& filter,
                             int filterIndex) {
    if (fileName.empty() || !ExtensionOf(fileName).empty()) return fileName;
    std::string ext = "bmp";
    const std::vector<std::string> entries = FilterEntries(filter);
    if (filterIndex >= 1 && filterIndex <= int(entries.size())) {
        const std::vector<std::string> extensions =
            PatternExtensions(entries[size_t(filterIndex - 1)]);
        if (!extensions.empty()) ext = extensions.front();
    }
    // A name ending in a dot has an empty extension: it gets one too.
    return fileName.back() == '.' ? fileName + ext : fileName + "." + ext;
}

std::string WrittenFileName(const std::string& fileName, int filterIndex, int libraryEntries) {
    switch (WriterForIndex(filterIndex, libraryEntries)) {
    case TSaveWriter::Library:
    case TSaveWriter::BetterJpeg:
        return fileName;
    case TSaveWriter::Tiff:
        return plat::ChangeFileExt(fileName, ".TIF");
    case TSaveWriter::Gif:
        return plat::ChangeFileExt(fileName, ".gif");
    case TSaveWriter::Pdf:
        return plat::ChangeFileExt(fileName, ".pdf");
    case TSaveWriter::None:
        break;
    }
    return "";
}

std::string SaveRows(plat::IRowSource& rows, const std::string& fileName, int filterIndex,
                     const TSaveOptions& options) {
    SetPluginOptions(PluginSaveOptions);
    const std::string written = SavedFileName(fileName, filterIndex, options);
    switch (WriterForIndex(filterIndex, LibraryEntryCount())) {
    case TSaveWriter::Library:
        BitmapLoaders().SaveRows(written, rows);
        break;
    case TSaveWriter::BetterJpeg:
        SaveProgressiveJpeg(rows, written);
        break;
    case TSaveWriter::Tiff:
        SaveTiffRows(written, rows);
        break;
    case TSaveWriter::Gif: {
        const TDitherMethod dither = options.GifDither.value_or(dtFloydSteinberg);
        if (options.GifReduction != rdNone || GifKeepsIndices(rows.Layout())) {
            SaveGifRows(rows, written, options.GifReduction, dither);
            break;
        }
        // Keeping every colour needs the whole picture: its 24-bit bitmap.
        const TReductionMethod reduction = rdNone;
        plat::TBitmap picture;
        picture.SetPixelFormat(plat::pf24bit);
        picture.SetSize(rows.Width(), rows.Height());
        plat::TRowReader reader(rows, plat::TWantedRows::Bgr24);
        for (int32_t y = 0; y < rows.Height(); ++y)
            std::memcpy(picture.ScanLine(y), reader.Row(y), size_t(rows.Width()) * 3);
        SaveGifFile(picture, written, reduction, dither);
        break;
    }
    case TSaveWriter::Pdf:
        SavePdfFile(rows, written);
        break;
    case TSaveWriter::None:
        return "";
    }
    return written;
}

std::string SaveResultImage(plat::TBitmap& result, const std::string& fileName, int filterIndex,
                            const TSaveOptions& options) {
    const TSaveWriter writer = WriterForIndex(filterIndex, LibraryEntryCount());
    if (result.Empty() && writer == TSaveWriter::Library) {
        // The library's own word on an empty picture.
        SetPluginOptions(PluginSaveOptions);
        const std::string written = SavedFileName(fileName, filterIndex, options);
        TLinearBitmap picture;
        picture.Assign(result);
        picture.SaveToFile(written);
        return written;
    }
    plat::TBitmapRows rows(result);
    const std::string written = SaveRows(rows, fileName, filterIndex, options);
    // The GIF writer's reduction leaves the picture 24-bit, its pixels as
    // they were, and the next save writes it so.
    if (writer == TSaveWriter::Gif && !result.Empty() && !GifKeepsIndices(rows.Layout()) &&
        options.GifReduction != rdNone)
        result.SetPixelFormat(plat::pf24bit);
    return written;
}

std::string SavedFileName(const std::string& fileName, int filterIndex,
                          const TSaveOptions& options) {
    return options.NameAsGiven ? fileName
                               : WrittenFileName(fileName, filterIndex, LibraryEntryCount());
}

std::vector<std::string> KnownExtensions() {
    std::set<std::string> known = {"tif", "tiff", "gif", "pdf"};
    for (const auto& entry : FilterEntries(BitmapLoaders().GetSaveFilter()))
        for (const auto& ext : PatternExtensions(entry))
            known.insert(Lower(ext));
    return {known.begin(), known.end()};
}

std::vector<plat::TPixelFormat> StorablePixelFormats(const std::string& fileName, int filterIndex) {
    std::vector<plat::TPixelFormat> formats = {plat::pfDevice, plat::pf1bit,  plat::pf4bit,
                                               plat::pf8bit,   plat::pf15bit, plat::pf16bit,
                                               plat::pf24bit,  plat::pf32bit};
    if (WriterForIndex(filterIndex, LibraryEntryCount()) != TSaveWriter::Library) return formats;
    // The library copies pf8bit, pf24bit and pf32bit pictures as they are and
    // widens the rest to 24 bits; the PNG and MNG encoder has no 32-bit layout.
    const std::string ext = Lower(ExtensionOf(fileName));
    if (ext == "png" || ext == "mng") formats.pop_back();
    // A plug-in module is handed no 32-bit picture ("Unsupported pixel
    // format" after the picture was read or captured).
    try {
        if (dynamic_cast<TImageDLLLoader*>(BitmapLoaders().FindSaver(ExtractUpperExt(fileName))) &&
            formats.back() == plat::pf32bit)
            formats.pop_back();
    } catch (const EUnsupportedFileFormat&) {
    }
    return formats;
}

} // namespace kv

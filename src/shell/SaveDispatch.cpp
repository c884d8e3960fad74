#include "shell/SaveDispatch.h"

#include "gif/SaveGifFile.h"
#include "imagelib/BMPLoader.h"
#include "imagelib/BitmapLoaders.h"
#include "imagelib/ImageDLLLoader.h"
#include "imagelib/JPEGLoader.h"
#include "imagelib/LinearBitmap.h"
#include "platform/core/ChannelOrder.h"
#include "platform/core/Files.h"
#include "png/PNGLoader.h"
#include "shell/PluginHooks.h"
#include "writers/Bmp2Pdf.h"
#include "writers/Bmp2Tiff.h"
#include "writers/ProgressiveJpeg.h"

#include <algorithm>
#include <functional>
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
// Row r of a picture as 32-bit B, G, R, x pixels: where it lies already, or
// read into scratch (width × 4 bytes).
using TBgrxRowSource = std::function<const uint8_t*(int32_t row, uint8_t* scratch)>;

// The library's JPEG of a w × h picture whose rows read gives: grey when
// every pixel is (B = G = R; the first other pixel ends the search), and
// without the search when scan is false (the picture is known to be grey).
void SaveBgrxRowsAsJpeg(TJPEGLoader& jpeg, const std::string& written, int32_t w, int32_t h,
                        bool scan, const TBgrxRowSource& rows) {
    std::vector<uint8_t> scratch(size_t(w) * 4);
    bool grey = true;
    for (int32_t r = 0; scan && r < h && grey; ++r) {
        const uint8_t* bgrx = rows(r, scratch.data());
        for (int32_t x = 0; x < w && grey; ++x)
            grey = bgrx[4 * size_t(x)] == bgrx[4 * size_t(x) + 1] &&
                   bgrx[4 * size_t(x) + 1] == bgrx[4 * size_t(x) + 2];
    }
    jpeg.SaveRowsToFile(
        written, w, h, grey, [&](int32_t r) { return rows(r, scratch.data()); },
        plat::TJpegInput::Bgrx);
}

// A bitmap that the library's copy would widen to 24 bits (the screen format,
// 1, 4, 15 and 16 bits), saved by the library's JPEG writer: each row is
// widened as the copy would widen it and handed to the compressor, so the
// 24-bit copy (three bytes a pixel; 24 times a 1-bit picture) is never made.
// False when that is not the case; the copy then goes the usual way.
bool SaveWidenedAsJpeg(const plat::TBitmap& bitmap, const std::string& written) {
    const plat::TPixelFormat pf = bitmap.PixelFormat();
    if (pf == plat::pf8bit || pf == plat::pf24bit || pf == plat::pf32bit || pf == plat::pfCustom ||
        bitmap.Width() == 0 || bitmap.Height() == 0)
        return false;
    TJPEGLoader* jpeg = SaverOfType<TJPEGLoader>(written);
    if (!jpeg) return false;

    // Every pixel of an indexed bitmap whose colours are all grey is grey.
    bool scan = true;
    if (pf == plat::pf1bit || pf == plat::pf4bit) {
        const auto& table = bitmap.ColorTable();
        scan = !std::all_of(table.begin(), table.end(), [](const plat::TPaletteEntry& e) {
            return e.peRed == e.peGreen && e.peGreen == e.peBlue;
        });
    }
    const int32_t w = bitmap.Width();
    SaveBgrxRowsAsJpeg(*jpeg, written, w, bitmap.Height(), scan, [&](int32_t r, uint8_t* scratch) {
        bitmap.ReadBGRX(0, r, w, 1, scratch);
        return static_cast<const uint8_t*>(scratch);
    });
    return true;
}

// A bitmap in the 32-bit screen format saved by the library's PNG/MNG
// writer: its rows go to the writer as they are, so the 24-bit copy that the
// library's picture would be (6 MB for a full-screen capture, written and
// read once) is never made. False when that is not the case.
bool SaveScreenFormatAsPng(const plat::TBitmap& bitmap, const std::string& written) {
    if (bitmap.PixelFormat() != plat::pfDevice || bitmap.BitsPerPixel() != 32 ||
        bitmap.Width() == 0 || bitmap.Height() == 0)
        return false;
    TPNGLoader* png = SaverOfType<TPNGLoader>(written);
    if (!png) return false;
    ReplaceFileWith(written, [&](TBaseStream& file) {
        png->SaveBgrxRows(file, ExtractUpperExt(written), bitmap.Width(), bitmap.Height(),
                          [&](int32_t y) { return bitmap.ScanLine(y); });
    });
    return true;
}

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

std::string SaveScreenRect(plat::IScreen& screen, const plat::TRect& rect,
                           const std::string& fileName, int filterIndex,
                           const TSaveOptions& options) {
    const TSaveWriter writer = WriterForIndex(filterIndex, LibraryEntryCount());
    if (writer != TSaveWriter::Library && writer != TSaveWriter::Tiff) return "";
    const std::string written = SavedFileName(fileName, filterIndex, options);
    TPNGLoader* png = writer == TSaveWriter::Library ? SaverOfType<TPNGLoader>(written) : nullptr;
    TJPEGLoader* jpeg =
        writer == TSaveWriter::Library ? SaverOfType<TJPEGLoader>(written) : nullptr;
    TBMPLoader* bmp = writer == TSaveWriter::Library ? SaverOfType<TBMPLoader>(written) : nullptr;
    if (writer == TSaveWriter::Library && !png && !jpeg && !bmp) return "";
    SetPluginOptions(PluginSaveOptions);
    const int32_t w = rect.Width(), h = rect.Height();
    const bool lent = screen.LendRows(rect, [&](const uint8_t* top, size_t stride) {
        const auto at = [&](int32_t y) { return top + size_t(y) * stride; };
        if (writer == TSaveWriter::Tiff)
            SaveTiffRows(written, w, h,
                         [&](int32_t y, uint8_t* rgb) { plat::Bgrx32ToRgb24(at(y), w, rgb); });
        else if (jpeg)
            SaveBgrxRowsAsJpeg(*jpeg, written, w, h, true,
                               [&](int32_t y, uint8_t*) { return at(y); });
        else
            ReplaceFileWith(written, [&](TBaseStream& file) {
                if (png)
                    png->SaveBgrxRows(file, ExtractUpperExt(written), w, h, at);
                else
                    bmp->SaveBgrRows(file, w, h, [&](int32_t y, uint8_t* bgr) {
                        plat::Bgrx32ToBgr24(at(y), w, bgr);
                    });
            });
    });
    return lent ? written : "";
}

std::string SaveResultImage(plat::TBitmap& result, const std::string& fileName, int filterIndex,
                            const TSaveOptions& options) {
    // The library's copy is made for every save, whichever writer is chosen,
    // and freed on every way out with the object.
    SetPluginOptions(PluginSaveOptions);
    const std::string written = SavedFileName(fileName, filterIndex, options);
    switch (WriterForIndex(filterIndex, LibraryEntryCount())) {
    case TSaveWriter::Library: {
        if (SaveWidenedAsJpeg(result, written) || SaveScreenFormatAsPng(result, written)) break;
        // Only the library's writers take the library's picture; the others
        // read the bitmap itself, so no copy is made for them.
        TLinearBitmap picture;
        picture.Assign(result);
        picture.SaveToFile(written);
        break;
    }
    case TSaveWriter::BetterJpeg:
        SaveProgressiveJpeg(result, written);
        break;
    case TSaveWriter::Tiff:
        SaveTiffFile(written, &result);
        break;
    case TSaveWriter::Gif:
        SaveGifFile(
            result, written,
            options.GifReduction.value_or(result.Monochrome() ? rdMonochrome : rdHalftone256),
            options.GifDither.value_or(dtFloydSteinberg));
        break;
    case TSaveWriter::Pdf:
        SavePdfFile(&result, written);
        break;
    case TSaveWriter::None:
        return "";
    }
    return written;
}

std::string SavedFileName(const std::string& fileName, int filterIndex,
                          const TSaveOptions& options) {
    return options.NameAsGiven ? fileName
                               : WrittenFileName(fileName, filterIndex, LibraryEntryCount());
}

std::string SaveLibraryPicture(TLinearBitmap& picture, const std::string& fileName, int filterIndex,
                               const TSaveOptions& options) {
    SetPluginOptions(PluginSaveOptions);
    if (WriterForIndex(filterIndex, LibraryEntryCount()) != TSaveWriter::Library) return "";
    const std::string written = SavedFileName(fileName, filterIndex, options);
    picture.SaveToFile(written);
    return written;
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

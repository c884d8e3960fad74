#include "app/CommandLine.h"

#include "platform/qt/ImageImport.h"
#include "app/SaveFilter.h"
#include "formats/ImageLibrary.h"
#include "gif/GifCommandLine.h"
#include "imagelib/BitmapLoaders.h"
#include "imagelib/LinearBitmap.h"
#include "platform/core/Exceptions.h"
#include "writers/Bmp2Pdf.h"
#include "writers/Bmp2Tiff.h"
#include "writers/ProgressiveJpeg.h"

#include <optional>
#include <string>
#include <vector>

namespace kv {

namespace {

void PrintUsage(std::ostream& out) {
    out << "Usage:\n"
           "  korvalet --convert IN OUT [options]\n"
           "      Reads IN (PNG, PPM/PGM, BMP, JPEG...) as a screen capture arrives and saves\n"
           "      it in the format the extension of OUT picks.\n"
           "      --pixel-format pf1bit|pf4bit|pf8bit|pf15bit|pf16bit|pf24bit|pf32bit|device\n"
           "                          convert the picture before saving\n"
           "      --jpeg-progressive  write OUT with the \"JPG better compression\" encoder\n"
           "      --gif-reduction NAME  colour reduction for .gif: "
        << ReductionNames()
        << "\n"
           "      --gif-dither NAME     dithering for .gif: "
        << DitherNames()
        << "\n"
           "  korvalet --list-formats\n"
           "      Prints the save dialog's entries with their 1-based index.\n"
           "  korvalet --help\n";
}

struct UsageError {
    std::string message;
};

plat::TPixelFormat PixelFormatFromName(const std::string& name) {
    static const std::pair<const char*, plat::TPixelFormat> names[] = {
        {"pf1bit", plat::pf1bit},   {"pf4bit", plat::pf4bit},   {"pf8bit", plat::pf8bit},
        {"pf15bit", plat::pf15bit}, {"pf16bit", plat::pf16bit}, {"pf24bit", plat::pf24bit},
        {"pf32bit", plat::pf32bit}, {"device", plat::pfDevice},
    };
    for (const auto& [text, format] : names)
        if (name == text) return format;
    throw UsageError{
        "Unknown pixel format \"" + name +
        "\" (use pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit or device)"};
}

std::string LowerExtension(const std::string& fileName) {
    std::string ext = ExtractUpperExt(fileName);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

struct ConvertRequest {
    std::string input, output;
    std::optional<plat::TPixelFormat> pixelFormat;
    bool progressiveJpeg = false;
    std::optional<std::string> gifReduction, gifDither;
};

void Convert(const ConvertRequest& request) {
    std::unique_ptr<plat::TBitmap> bitmap = ReadImageFile(request.input);
    if (request.pixelFormat) bitmap->SetPixelFormat(*request.pixelFormat);
    const std::string ext = LowerExtension(request.output);

    if (request.progressiveJpeg) {
        SaveProgressiveJpeg(*bitmap, request.output);
        return;
    }
    if (ext == "gif") {
        std::optional<TReductionMethod> reduction;
        std::optional<TDitherMethod> dither;
        if (request.gifReduction) reduction = ReductionFromName(*request.gifReduction);
        if (request.gifDither) dither = DitherFromName(*request.gifDither);
        SaveGifFile(*bitmap, request.output, reduction, dither);
        return;
    }
    if (ext == "pdf") {
        SavePdfFile(bitmap.get(), request.output);
        return;
    }
    if (ext == "tif" || ext == "tiff") {
        SaveTiffFile(request.output, bitmap.get());
        return;
    }
    TLinearBitmap picture;
    picture.Assign(*bitmap);
    picture.SaveToFile(request.output);
}

} // namespace

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty() || args[0] == "--help" || args[0] == "-h") {
            PrintUsage(out);
            return 0;
        }
        InitializeImageLibrary();
        if (args[0] == "--list-formats") {
            if (args.size() != 1) throw UsageError{"--list-formats takes no arguments"};
            std::vector<std::string> entries;
            SplitFilterPairs(SaveDialogFilter(), entries);
            int index = 1;
            for (const auto& entry : entries)
                out << index++ << "\t" << entry << "\n";
            return 0;
        }
        if (args[0] != "--convert") throw UsageError{"Unknown option \"" + args[0] + "\""};
        ConvertRequest request;
        std::vector<std::string> files;
        for (size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            auto value = [&]() -> const std::string& {
                if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
                return args[++i];
            };
            if (a == "--pixel-format")
                request.pixelFormat = PixelFormatFromName(value());
            else if (a == "--jpeg-progressive")
                request.progressiveJpeg = true;
            else if (a == "--gif-reduction")
                request.gifReduction = value();
            else if (a == "--gif-dither")
                request.gifDither = value();
            else if (a.size() > 1 && a[0] == '-' && a[1] == '-')
                throw UsageError{"Unknown option \"" + a + "\""};
            else
                files.push_back(a);
        }
        if (files.size() != 2) throw UsageError{"--convert needs an input and an output file"};
        request.input = files[0];
        request.output = files[1];
        Convert(request);
        return 0;
    } catch (const UsageError& e) {
        err << "korvalet: " << e.message << "\n";
        PrintUsage(err);
        return 2;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

} // namespace kv

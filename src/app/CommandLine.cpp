/*
 * Runs the program's command-line jobs: help, version and the listings first, then a capture of
 * the screen, a conversion of a file or a scan. Parse turns the arguments into a TRequest of raw
 * texts, and Check turns that into a TPlan of checked values (area, monitor, output name,
 * save-dialog entry, save options, delay) before anything is read or captured. The job then yields
 * a bitmap, or writes rows straight to the file, and the bitmap gets its pixel format and goes to
 * the clipboard or to the writer. A UsageError ends the run with status 2 and a hint at --help;
 * any other std::exception ends it with status 1.
 */
#include "app/CommandLine.h"

#include "app/DocumentScan.h"
#include "app/ScanTarget.h"
#include "app/ScannerCommand.h"
#include "formats/ImageLibrary.h"
#include "formats/PluginFolder.h"
#include "gif/GifCommandLine.h"
#include "imagelib/BitmapLoaders.h"
#include "imagelib/LinearBitmap.h"
#include "platform/core/Backends.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/MessageLoop.h"
#include "platform/core/PointerOverlay.h"
#include "platform/core/Screen.h"
#include "readers/ImageImport.h"
#include "readers/PnmRowSource.h"
#include "shell/MainForm.h"
#include "shell/PageFileNames.h"
#include "shell/PluginHooks.h"
#include "shell/SaveDispatch.h"
#include "shell/ScreenGrabber.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kv {

namespace {

// The GIF reduction and dither names come from ReductionNames and DitherNames, so the help lists
// the names those give.
void PrintUsage(std::ostream& out) {
    out << "Usage:\n"
           "  korvalet\n"
           "      Opens the main window.\n"
           "  korvalet --select-area\n"
           "      Starts the window's area selection at once (Escape or the right button\n"
           "      leaves it); the window appears when the capture is done.\n"
           "  korvalet --full-screen OUT [options]\n"
           "      Captures the whole screen (all monitors) into OUT.\n"
           "  korvalet --area X,Y,W,H OUT [options]\n"
           "      Captures the W x H rectangle at X,Y of the screen into OUT.\n"
           "  korvalet --window [--no-frame] OUT [options]\n"
           "      Captures the active window with the frame the window manager draws around\n"
           "      it (--no-frame: the window's own area) into OUT. X11 sessions only.\n"
           "  korvalet --monitor N OUT [options]\n"
           "      Captures monitor N into OUT, numbered from 0 as xrandr --listmonitors\n"
           "      lists them (in a Wayland session: as the compositor lists its outputs).\n"
           "  korvalet --convert IN OUT [options]\n"
           "      Reads IN (PNG, PPM/PGM, BMP, JPEG...) as a screen capture arrives and saves\n"
           "      it into OUT.\n"
           "  korvalet --scan OUT [--source NAME] [--show-ui] [--pages all|N]\n"
           "                 [--resolution DPI] [--mode color|gray|lineart]\n"
           "                 [--area X,Y,W,H] [--jpeg-quality Q] [--lossless] [options]\n"
           "      Acquires pages from a scanner into OUT. A .pdf or .tif OUT holds every\n"
           "      page, written once the job ends; any other format gets one file a page,\n"
           "      the page number before the extension (scan-1.png, scan-2.png...) when\n"
           "      more than one page is asked for.\n"
           "  korvalet --list-sources\n"
           "      Prints the scanner sources, one product name a line.\n"
           "  korvalet --list-formats\n"
           "      Prints the save dialog's entries with their 1-based index.\n"
           "  korvalet --help\n"
           "  korvalet --version\n"
           "\n"
           "OUT is written in the format its extension names (korvalet --list-formats shows\n"
           "them; .tif/.tiff TIFF, .gif GIF, .pdf PDF), or as the save dialog's entry N.\n"
           "Options:\n"
           "  --filter-index N      write with the save dialog's entry N (a name without\n"
           "                        extension gets the entry's)\n"
           "  --jpeg-progressive    write a .jpg/.jpeg OUT with the \"JPG better compression\"\n"
           "                        encoder\n"
           "  --clipboard           in place of OUT: put the picture on the clipboard and\n"
           "                        serve it until another program takes the clipboard over\n"
           "  --delay SECONDS       wait before capturing (--window: the window active\n"
           "                        when the wait ends)\n"
           "  --pointer             draw the mouse pointer into a capture of the screen (X11)\n"
           "  --source NAME         with --scan: the source of that product name (default:\n"
           "                        the first the manager lists)\n"
           "  --show-ui             with --scan: show the source's own window (needs a\n"
           "                        display)\n"
           "  --pages all|N         with --scan: take N pages, or all the document feeder\n"
           "                        holds, from the feeder (default: one page, from the\n"
           "                        source the device is set to)\n"
           "  --resolution DPI      with --scan: dots per inch\n"
           "  --mode color|gray|lineart\n"
           "                        with --scan: colour, grey, or black and white\n"
           "  --area X,Y,W,H        with --scan: the area to scan, in millimetres from the\n"
           "                        top left corner of the scanner's glass\n"
           "  --jpeg-quality Q      with --scan into a PDF: JPEG quality of grey and colour\n"
           "                        pages, 1 to 100 (default 85)\n"
           "  --lossless            with --scan into a PDF: grey and colour pages without\n"
           "                        loss (Deflate) instead of JPEG\n"
           "  --pixel-format pf1bit|pf4bit|pf8bit|pf15bit|pf16bit|pf24bit|pf32bit|device\n"
           "                        convert the picture before saving\n"
           "  --gif-reduction NAME  colour reduction for GIF: "
        << ReductionNames()
        << "\n"
           "  --gif-dither NAME     dithering for GIF: "
        << DitherNames() << "\n";
}

// Thrown for a wrong command line. It does not derive from std::exception, so only handlers naming
// it catch it; they give status 2, where other exceptions give 1.
struct UsageError {
    std::string message;
};

// One table serves both directions: PixelFormatFromName looks up by name, NameOf by format.
const std::pair<const char*, plat::TPixelFormat> PixelFormatNames[] = {
    {"pf1bit", plat::pf1bit},   {"pf4bit", plat::pf4bit},   {"pf8bit", plat::pf8bit},
    {"pf15bit", plat::pf15bit}, {"pf16bit", plat::pf16bit}, {"pf24bit", plat::pf24bit},
    {"pf32bit", plat::pf32bit}, {"device", plat::pfDevice},
};

// An exact, case-sensitive match: "PF8BIT" is refused.
plat::TPixelFormat PixelFormatFromName(const std::string& name) {
    for (const auto& [text, format] : PixelFormatNames)
        if (name == text) return format;
    throw UsageError{
        "Unknown pixel format \"" + name +
        "\" (use pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit or device)"};
}

// A format missing from the table is shown as "custom" in Check's messages.
std::string NameOf(plat::TPixelFormat format) {
    for (const auto& [text, f] : PixelFormatNames)
        if (f == format) return text;
    return "custom";
}

// Lower-cases the ASCII letters of the extension that ExtractUpperExt gives, so the tests below
// compare against lower-case names such as "tif" or "jpeg".
std::string LowerExtension(const std::string& fileName) {
    std::string ext = ExtractUpperExt(fileName);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

// The save dialog's own entries after the library's (k entries) that an
// extension chooses: k + 2 for TIFF, k + 3 for GIF, k + 4 for PDF; 0 when
// the library's writers choose by the extension.
int OwnEntryAfterLibrary(const std::string& lowerExt) {
    if (lowerExt == "tif" || lowerExt == "tiff") return 2;
    if (lowerExt == "gif") return 3;
    if (lowerExt == "pdf") return 4;
    return 0;
}

// Comma-separated with no trailing separator: {"a", "b"} gives "a, b", and an empty list gives an
// empty text.
std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// A whole decimal number, all of the text.
std::optional<int64_t> ParseInteger(const std::string& text) {
    // At most 11 characters, so at most 11 digits: the largest value, 99999999999, fits int64_t
    // and the loop cannot overflow. Callers check the range they need. A leading '+' or any space
    // fails the digit test.
    if (text.empty() || text.size() > 11) return std::nullopt;
    size_t i = text[0] == '-' ? 1 : 0;
    // A lone "-" is no number.
    if (i == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    // The sign is applied at the end: "-12" gives -12 and "-0" gives 0.
    return text[0] == '-' ? -value : value;
}

// Splits at commas, and each piece must be a whole number in int32 range. The loop breaks at the
// first piece that is not, leaving start short of the end of the text.
plat::TRect ParseArea(const std::string& text) {
    std::vector<int64_t> values;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const auto value = ParseInteger(text.substr(start, comma - start));
        if (!value || *value < INT32_MIN || *value > INT32_MAX) break;
        values.push_back(*value);
        start = comma + 1;
    }
    // start ends at size + 1 only when the last piece ran to the end of the text. For example,
    // "1,2,3,4" (size 7) leaves start at 8 with four values. "1,2,3,4," reads an empty fifth piece
    // that breaks the loop at start 8, not 9, so it is refused.
    if (values.size() != 4 || start != text.size() + 1)
        throw UsageError{"--area needs X,Y,W,H (four whole numbers), not \"" + text + "\""};
    if (values[2] <= 0 || values[3] <= 0)
        throw UsageError{"--area needs a width and a height above 0, not \"" + text + "\""};
    // The screen starts at 0,0: a rectangle reaching left of or above it, or
    // past the largest coordinate, lies outside on any screen.
    if (values[0] < 0 || values[1] < 0 || values[0] + values[2] > INT32_MAX ||
        values[1] + values[3] > INT32_MAX)
        throw UsageError{"--area " + text + " lies outside the screen"};
    // X,Y,W,H becomes left, top, right, bottom: "10,20,300,200" gives 10,20 to 310,220. The check
    // above keeps both sums within int32. Whether the area fits the screen is known only once the
    // screen is open, in CaptureRect.
    return plat::Rect(int32_t(values[0]), int32_t(values[1]), int32_t(values[0] + values[2]),
                      int32_t(values[1] + values[3]));
}

uint32_t ParseDelay(const std::string& text) {
    // Seconds in decimal, with a fraction if wanted; at most a day. Only
    // digits and one point: the C library would also read hexadecimal
    // ("0x10" as 16), exponents and "inf".
    const size_t point = text.find('.');
    // The text must hold only digits and points, at least one digit, and at most one point: ".5"
    // and "5." pass, while "." and "1.2.3" fail.
    const bool decimal =
        text.find_first_not_of("0123456789.") == std::string::npos &&
        text.find_first_of("0123456789") != std::string::npos &&
        (point == std::string::npos || text.find('.', point + 1) == std::string::npos);
    size_t used = 0;
    double seconds = -1;
    try {
        // stod runs only on text that passed the pattern. Without that, seconds stays -1 and the
        // check below refuses it.
        if (decimal) seconds = std::stod(text, &used);
    } catch (const std::exception&) {
        // A digit string too large for a double makes stod throw; used 0 turns that into the usage
        // error below.
        used = 0;
    }
    if (!decimal || used != text.size() || !std::isfinite(seconds) || seconds < 0 ||
        seconds > 86400)
        throw UsageError{"--delay needs a number of seconds from 0 to 86400, not \"" + text + "\""};
    // Milliseconds, rounded: "1.5" gives 1500 and "0.0004" gives 0. The maximum of 86400 seconds
    // gives 86400000, which fits uint32_t.
    return uint32_t(std::lround(seconds * 1000));
}

// A non-negative decimal number, all of the text: digits and at most one
// point (the C library would also read hexadecimal, exponents and "inf").
std::optional<double> ParseDecimal(const std::string& text) {
    // The 16-character limit keeps the value far inside a double's range, so stod below gets a
    // text it can read whole. There is no sign, so the result is never negative.
    const size_t point = text.find('.');
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find_first_of("0123456789") == std::string::npos ||
        (point != std::string::npos && text.find('.', point + 1) != std::string::npos) ||
        text.size() > 16)
        return std::nullopt;
    // ".5" gives 0.5 and "7." gives 7.
    return std::stod(text);
}

// None until Parse meets a command option; setMode admits exactly one.
enum class TMode { None, FullScreen, Area, Window, Monitor, Convert, Scan };

// Convert and Scan read no screen. --pointer and the plug-in shortcut in MayNeedPlugins depend on
// this test.
bool CapturesTheScreen(TMode mode) {
    return mode == TMode::FullScreen || mode == TMode::Area || mode == TMode::Window ||
           mode == TMode::Monitor;
}

// The command line as given: values stay raw texts here, and Check, ScanSettings and Scan parse
// and range-check them once every option has been seen.
struct TRequest {
    TMode mode = TMode::None;
    std::string area, monitor, input, output;
    bool clipboard = false;
    bool noFrame = false, pointer = false;
    std::optional<std::string> filterIndex, pixelFormat, gifReduction, gifDither, delay;
    bool jpegProgressive = false;
    std::optional<std::string> source;
    bool showUi = false;
    std::optional<std::string> pages, resolution, scanMode, scanArea, jpegQuality;
    bool lossless = false;
};

// What the checks settle before anything is read or captured.
struct TPlan {
    plat::TRect area;
    // An index into the list that screen.Monitors() returns; it is checked against that list only
    // in CaptureRect.
    size_t monitor = 0;
    // May differ from TRequest::output once --filter-index has completed the name.
    std::string output; // completed as the save dialog would
    // The 1-based save-dialog entry. It stays 0 for the clipboard. Entries above the library's
    // count k choose the program's own writers.
    int filterIndex = 0;
    std::optional<plat::TPixelFormat> pixelFormat;
    TSaveOptions saveOptions;
    // Milliseconds, from ParseDelay.
    uint32_t delay = 0;
};

// Each option is matched by exact text, and the files are collected apart. The counts and the
// option combinations are checked after the loop, so options may come in any order.
TRequest Parse(const std::vector<std::string>& args) {
    TRequest request;
    std::vector<std::string> files;
    // A second command, or the same one twice, is refused, so a request carries exactly one mode.
    auto setMode = [&](TMode mode, const std::string& option) {
        if (request.mode != TMode::None)
            throw UsageError{option + " cannot be combined with another command"};
        request.mode = mode;
    };
    bool optionsEnded = false;
    // With --scan, --area is the area on the scanner's glass, not a capture.
    const auto ended = std::find(args.begin(), args.end(), "--");
    // --scan is looked for before the loop, among the arguments before any "--". That way --area
    // means the area on the glass even when it comes before --scan.
    const bool scanning = std::find(args.begin(), ended, "--scan") != ended;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded) {
            files.push_back(a);
            continue;
        }
        // Takes the next argument as the value, whatever it starts with. For example, "--delay
        // --pointer" reads "--pointer" as the delay, and ParseDelay refuses it later.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
            // The pre-increment moves the loop past the value.
            return args[++i];
        };
        if (a == "--") // what follows are files, whatever they start with
            optionsEnded = true;
        else if (a == "--full-screen")
            setMode(TMode::FullScreen, a);
        else if (a == "--area" && scanning)
            request.scanArea = value();
        else if (a == "--area")
            setMode(TMode::Area, a), request.area = value();
        else if (a == "--window")
            setMode(TMode::Window, a);
        else if (a == "--monitor")
            setMode(TMode::Monitor, a), request.monitor = value();
        else if (a == "--no-frame")
            request.noFrame = true;
        else if (a == "--pointer")
            request.pointer = true;
        else if (a == "--convert")
            setMode(TMode::Convert, a);
        else if (a == "--scan")
            setMode(TMode::Scan, a);
        else if (a == "--source")
            request.source = value();
        else if (a == "--show-ui")
            request.showUi = true;
        else if (a == "--pages")
            request.pages = value();
        else if (a == "--resolution")
            request.resolution = value();
        else if (a == "--mode")
            request.scanMode = value();
        else if (a == "--jpeg-quality")
            request.jpegQuality = value();
        else if (a == "--lossless")
            request.lossless = true;
        else if (a == "--clipboard")
            request.clipboard = true;
        else if (a == "--filter-index")
            request.filterIndex = value();
        else if (a == "--pixel-format")
            request.pixelFormat = value();
        else if (a == "--jpeg-progressive")
            request.jpegProgressive = true;
        else if (a == "--gif-reduction")
            request.gifReduction = value();
        else if (a == "--gif-dither")
            request.gifDither = value();
        else if (a == "--delay")
            request.delay = value();
        else if (a.size() > 1 && a[0] == '-' && a != "-")
            throw UsageError{"Unknown option \"" + a + "\""};
        else
            files.push_back(a);
    }
    // --convert needs IN besides OUT, and --clipboard takes OUT's place, so wanted is 0, 1 or 2.
    // For example, "--convert a.png --clipboard" wants one file.
    const size_t inputs = request.mode == TMode::Convert ? 1 : 0;
    const size_t wanted = inputs + (request.clipboard ? 0 : 1);
    // The command's name for messages. With mode None the check just below throws before the name
    // is used.
    const char* const command = request.mode == TMode::Convert   ? "--convert"
                                : request.mode == TMode::Area    ? "--area"
                                : request.mode == TMode::Window  ? "--window"
                                : request.mode == TMode::Monitor ? "--monitor"
                                : request.mode == TMode::Scan    ? "--scan"
                                                                 : "--full-screen";
    if (request.mode == TMode::None)
        throw UsageError{"Give --full-screen, --area, --window, --monitor, --convert or --scan"};
    if (request.noFrame && request.mode != TMode::Window)
        throw UsageError{"--no-frame applies to --window only"};
    if (request.pointer && !CapturesTheScreen(request.mode))
        throw UsageError{std::string("--pointer applies to a capture of the screen, not to ") +
                         command};
    // Scanner options given to any other command are refused, not ignored.
    if (request.mode != TMode::Scan)
        for (const auto& [given, option] :
             {std::pair{request.source.has_value(), "--source"},
              std::pair{request.showUi, "--show-ui"},
              std::pair{request.pages.has_value(), "--pages"},
              std::pair{request.resolution.has_value(), "--resolution"},
              std::pair{request.scanMode.has_value(), "--mode"},
              std::pair{request.jpegQuality.has_value(), "--jpeg-quality"},
              std::pair{request.lossless, "--lossless"}})
            if (given) throw UsageError{std::string(option) + " applies to --scan only"};
    // This guarantees that an empty Source in ScanSettings means no --source was given.
    if (request.source && request.source->empty())
        throw UsageError{"--source needs a source's product name (korvalet --list-sources "
                         "shows them), not an empty text"};
    if (files.size() != wanted) {
        // With --clipboard, exactly one file too many gets its own message about OUT and
        // --clipboard.
        if (request.clipboard && files.size() == wanted + 1)
            throw UsageError{"--clipboard takes the place of OUT; give one or the other"};
        // Otherwise the first surplus file is named. Too few files give a message that fits the
        // command and whether --clipboard is set.
        if (files.size() > wanted) throw UsageError{"unexpected argument " + files[wanted]};
        throw UsageError{std::string(command) +
                         (request.mode == TMode::Convert
                              ? (request.clipboard ? " needs an input file"
                                                   : " needs an input and an output file")
                              : (request.clipboard ? " takes no file" : " needs an output file"))};
    }
    // IN comes before OUT: "--convert a.png b.jpg" sets input a.png and output b.jpg.
    if (inputs) request.input = files[0];
    if (!request.clipboard) request.output = files[inputs];
    return request;
}

TPlan Check(const TRequest& request) {
    TPlan plan;
    // Only the syntax and the int32 bounds are checked here; the fit on the screen is checked in
    // CaptureRect.
    if (request.mode == TMode::Area) plan.area = ParseArea(request.area);
    if (request.mode == TMode::Monitor) {
        const auto number = ParseInteger(request.monitor);
        // Negatives are refused here; the upper bound needs the monitor list, which CaptureRect
        // reads.
        if (!number || *number < 0)
            throw UsageError{"--monitor needs a monitor's number from 0 (xrandr --listmonitors "
                             "shows them), not \"" +
                             request.monitor + "\""};
        plan.monitor = size_t(*number);
    }
    if (request.delay) {
        // A conversion has no capture to wait for. A scan does take the delay, in Scan and
        // SaveScan.
        if (request.mode == TMode::Convert)
            throw UsageError{"--delay applies to a capture, not to --convert"};
        plan.delay = ParseDelay(*request.delay);
    }
    if (request.pixelFormat) plan.pixelFormat = PixelFormatFromName(*request.pixelFormat);

    // The clipboard takes a bitmap, so the file-writing options have nothing to act on and are
    // refused. The plan returns with no output name and filter index 0.
    if (request.clipboard) {
        for (const auto& [given, option] :
             {std::pair{request.filterIndex.has_value(), "--filter-index"},
              std::pair{request.jpegProgressive, "--jpeg-progressive"},
              std::pair{request.gifReduction.has_value(), "--gif-reduction"},
              std::pair{request.gifDither.has_value(), "--gif-dither"}})
            if (given) throw UsageError{std::string(option) + " does not apply to --clipboard"};
        return plan;
    }

    // The save dialog holds the library's k entries and then four of its own: k + 1 is "JPG better
    // compression", and k + 2 to k + 4 are TIFF, GIF and PDF. With k = 10 the valid range is 1 to
    // 14.
    const int k = LibraryEntryCount();
    const int entries = k + 4;
    std::string output = request.output;
    if (request.filterIndex) {
        const auto index = ParseInteger(*request.filterIndex);
        if (!index || *index < 1 || *index > entries)
            throw UsageError{"--filter-index needs an entry from 1 to " + std::to_string(entries) +
                             " (korvalet --list-formats shows them), not \"" +
                             *request.filterIndex + "\""};
        if (request.jpegProgressive)
            throw UsageError{"--jpeg-progressive and --filter-index exclude each other (the "
                             "\"JPG better compression\" entry is " +
                             std::to_string(k + 1) + ")"};
        plan.filterIndex = int(*index);
        // The name is completed as the save dialog would complete it for that entry.
        output = CompleteFileName(output, SaveDialogFilter(), plan.filterIndex);
    } else {
        // OUT's own extension chose the writer: OUT is written as named.
        plan.saveOptions.NameAsGiven = true;
        const std::string ext = LowerExtension(output);
        if (ext.empty())
            throw UsageError{"\"" + output +
                             "\" has no extension to choose the format by; add one or give "
                             "--filter-index"};
        if (request.jpegProgressive) {
            if (ext != "jpg" && ext != "jpeg")
                throw UsageError{"--jpeg-progressive writes JPEG: OUT must end in .jpg or .jpeg"};
            // Progressive JPEG is the program's own entry right after the library's.
            plan.filterIndex = k + 1;
        } else if (const int own = OwnEntryAfterLibrary(ext)) {
            plan.filterIndex = k + own;
        } else {
            // Entry 1 stands for any library entry, since the library's writers choose by the
            // extension.
            plan.filterIndex = 1; // the library chooses by the extension
        }
    }
    // Only a library writer can lack a saver for the name's extension, so only that case is looked
    // up.
    const TSaveWriter writer = WriterForIndex(plan.filterIndex, k);
    if (writer == TSaveWriter::Library) {
        const std::string ext = ExtractUpperExt(output);
        try {
            // Throws EUnsupportedFileFormat when no registered writer knows the extension; the
            // result itself is not needed.
            BitmapLoaders().FindSaver(ext);
        } catch (const EUnsupportedFileFormat& e) {
            // The library's entries write by the name's extension, whatever
            // entry was chosen: a TIFF, GIF or PDF name needs its own entry.
            const int own = OwnEntryAfterLibrary(LowerExtension(output));
            // An explicit library entry with a TIFF, GIF or PDF name: the message points at the
            // program's own entry. For example, with k = 10 a .gif name is sent to entry 13.
            if (request.filterIndex && own) {
                const std::vector<std::string> names = FilterEntries(SaveDialogFilter());
                const auto title = [&](int index) {
                    // An entry is shown as its number and its text up to the first '|'; index is
                    // 1-based, hence the - 1.
                    const std::string& entry = names[size_t(index - 1)];
                    return std::to_string(index) + " (" + entry.substr(0, entry.find('|')) + ")";
                };
                throw UsageError{
                    "\"" + output + "\" cannot be written with entry " + title(plan.filterIndex) +
                    ", which writes by the name's extension; ." + LowerExtension(output) +
                    " is written by entry " + title(k + own) + ": give --filter-index " +
                    std::to_string(k + own) + " or a name with the entry's extension"};
            }
            std::vector<std::string> known;
            for (const std::string& ext : KnownExtensions())
                known.push_back("." + ext);
            // Any other unknown extension: the library's own message, followed by the extensions
            // its writers know.
            throw UsageError{e.Message() + " (the writers know " + Joined(known) + ")"};
        }
    }
    // GIF options are refused for any other writer. For GIF, their names become settings, and a
    // bad name's platform exception is rethrown as a usage error so that it gives status 2.
    if (writer != TSaveWriter::Gif) {
        if (request.gifReduction || request.gifDither)
            throw UsageError{
                std::string(request.gifReduction ? "--gif-reduction" : "--gif-dither") +
                " applies to GIF files only, not to \"" + output + "\""};
    } else {
        try {
            if (request.gifReduction)
                plan.saveOptions.GifReduction = ReductionFromName(*request.gifReduction);
            if (request.gifDither) plan.saveOptions.GifDither = DitherFromName(*request.gifDither);
        } catch (const plat::Exception& e) {
            throw UsageError{e.Message()};
        }
    }
    if (plan.pixelFormat) {
        // What can be stored depends on both the name and the entry. A format outside that list is
        // refused before any capture, and the message lists the formats that are taken.
        const auto storable = StorablePixelFormats(output, plan.filterIndex);
        if (std::find(storable.begin(), storable.end(), *plan.pixelFormat) == storable.end()) {
            std::vector<std::string> names;
            for (auto format : storable)
                names.push_back(NameOf(format));
            throw UsageError{NameOf(*plan.pixelFormat) + " cannot be stored in \"" + output +
                             "\"; its writer takes " + Joined(names)};
        }
    }
    // Callers compare the name actually written with request.output to decide whether to print
    // "Written to".
    plan.output = output;
    return plan;
}

// The scan settings of the request, checked.
TDocumentScanSettings ScanSettings(const TRequest& request) {
    TDocumentScanSettings settings;
    // Parse refused an empty --source, so an empty Source here always means none was given.
    settings.Source = request.source.value_or("");
    settings.ShowUi = request.showUi;
    if (request.pages) {
        // The number is parsed before "all" is tested; "all" parses to nothing and is matched by
        // its text. Pages 0 stands for all the feeder holds.
        const auto pages = ParseInteger(*request.pages);
        if (*request.pages == "all")
            settings.Pages = 0;
        else if (pages && *pages >= 1 && *pages <= 32767)
            settings.Pages = int(*pages);
        else
            throw UsageError{"--pages needs \"all\" or a number of pages from 1 to 32767, not \"" +
                             *request.pages + "\""};
    }
    if (request.resolution) {
        const auto dpi = ParseDecimal(*request.resolution);
        // Fractions pass, such as 150.5; ParseDecimal admits no sign, so only 0 and values below 1
        // fall to the lower bound.
        if (!dpi || *dpi < 1 || *dpi > 19200)
            throw UsageError{"--resolution needs dots per inch from 1 to 19200, not \"" +
                             *request.resolution + "\""};
        settings.DotsPerInch = *dpi;
    }
    if (request.scanMode) {
        const std::string& m = *request.scanMode;
        // Both spellings of colour and grey are taken.
        if (m == "color" || m == "colour")
            settings.PixelType = TWPT_RGB;
        else if (m == "gray" || m == "grey")
            settings.PixelType = TWPT_GRAY;
        else if (m == "lineart")
            settings.PixelType = TWPT_BW;
        else
            throw UsageError{"--mode needs color, gray or lineart, not \"" + m + "\""};
    }
    if (request.scanArea) {
        const std::string& text = *request.scanArea;
        std::array<double, 4> area{};
        size_t start = 0, count = 0;
        bool valid = true;
        // Splits like ParseArea, but into decimal millimetres of at most 100000 each. The loop
        // also stops after four pieces, so with "1,2,3,4,5" start is left at 8, not 10, and the
        // text is refused.
        while (valid && start <= text.size() && count < 4) {
            const size_t comma = std::min(text.find(',', start), text.size());
            const auto value = ParseDecimal(text.substr(start, comma - start));
            valid = value.has_value() && *value <= 100000;
            if (valid) area[count++] = *value;
            start = comma + 1;
        }
        if (!valid || count != 4 || start != text.size() + 1)
            throw UsageError{"--area with --scan needs X,Y,W,H in millimetres (four numbers), "
                             "not \"" +
                             text + "\""};
        // ParseDecimal admits no minus sign, so this catches only a width or height of zero.
        if (area[2] <= 0 || area[3] <= 0)
            throw UsageError{"--area needs a width and a height above 0, not \"" + text + "\""};
        settings.AreaMillimetres = area;
    }
    return settings;
}

// A device is written in place, a regular file replaced; a pipe or socket
// takes neither (the writers seek back, and a pipe without a reader blocks
// its writer): it is refused by name before anything is read or captured,
// where it failed with a bare "Illegal seek".
void RefuseUnlessSaveTarget(const TPlan& plan) {
    // The name the writer will actually produce is checked, which may differ from plan.output.
    const std::string target = SavedFileName(plan.output, plan.filterIndex, plan.saveOptions);
    struct stat st {};
    // A name that does not exist yet, or whose status cannot be read, passes. Only an existing
    // FIFO or socket is refused.
    if (::stat(target.c_str(), &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return;
    throw plat::Exception("Cannot write \"" + target + "\": " + NotAPictureFileReason(st.st_mode));
}

// Installs the display's screen while a capture becomes a bitmap, and puts the
// previous set back: the captures read the screen they are given, but a
// device-dependent bitmap takes its depth (when sized) and its colours (when
// detached) from the installed screen.
class TScreenInstalled {
public:
    // Copies the installed backends and replaces only the screen, so the other backends stay as
    // they were.
    explicit TScreenInstalled(plat::IScreen* screen) {
        plat::TBackends backends = plat::Backends();
        backends.Screen = screen;
        // InstallBackends returns the set it replaced, and the destructor reinstalls it, also when
        // the capture throws.
        previous_ = plat::InstallBackends(backends);
    }
    ~TScreenInstalled() { plat::InstallBackends(previous_); }
    // A copy would reinstall the same previous set a second time.
    TScreenInstalled(const TScreenInstalled&) = delete;
    TScreenInstalled& operator=(const TScreenInstalled&) = delete;

private:
    plat::TBackends previous_;
};

// Number 1 with name "DP-2", sized 1920x1080 at 1920,0, gives "1 (DP-2 1920x1080+1920+0)". An
// unnamed monitor leaves out both the name and its space.
std::string MonitorText(size_t number, const plat::TMonitor& monitor) {
    const plat::TRect& a = monitor.Area;
    return std::to_string(number) + " (" + (monitor.Name.empty() ? "" : monitor.Name + " ") +
           std::to_string(a.Width()) + "x" + std::to_string(a.Height()) + "+" +
           std::to_string(a.Left) + "+" + std::to_string(a.Top) + ")";
}

// The part of a rectangle on the screen; empty when it has none.
plat::TRect OnScreen(const plat::TRect& r, const plat::TScreenDescription& d) {
    // Clipped to 0,0 and to the screen's width and height: a window from -50,10 to 400,300 on a
    // 1920x1080 screen gives 0,10 to 400,300. When nothing remains, TRect{} comes back, and the
    // callers test its zero width.
    const plat::TRect on{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, d.Width),
                         std::min(r.Bottom, d.Height)};
    return on.Left < on.Right && on.Top < on.Bottom ? on : plat::TRect{};
}

// The rectangle of the screen the request captures. An area or monitor the
// screen does not have is a usage error; a window or monitor partly off the
// screen is captured where it is on it.
plat::TRect CaptureRect(const TRequest& request, const TPlan& plan, plat::IScreen& screen) {
    const plat::TScreenDescription& d = screen.Description();
    switch (request.mode) {
    case TMode::Area:
        // This check needs the real screen size, which Check did not have: "1800,0,200,100" on a
        // 1920-wide screen reaches 2000 and is refused.
        if (plan.area.Left < 0 || plan.area.Top < 0 || plan.area.Right > d.Width ||
            plan.area.Bottom > d.Height)
            throw UsageError{"--area " + request.area + " lies outside the screen (" +
                             std::to_string(d.Width) + "x" + std::to_string(d.Height) + ")"};
        return plan.area;
    case TMode::Window: {
        // The window manager's frame is asked for unless --no-frame was given.
        const plat::TRect on = OnScreen(screen.ActiveWindow(!request.noFrame), d);
        if (on.Width() == 0) throw plat::Exception("The active window lies outside the screen");
        return on;
    }
    case TMode::Monitor: {
        const std::vector<plat::TMonitor> monitors = screen.Monitors();
        // The message lists every monitor the screen reports, or says "none".
        if (plan.monitor >= monitors.size()) {
            std::vector<std::string> listed;
            for (size_t i = 0; i < monitors.size(); ++i)
                listed.push_back(MonitorText(i, monitors[i]));
            throw UsageError{"There is no monitor " + request.monitor + "; the screen has " +
                             (listed.empty() ? "none" : Joined(listed))};
        }
        const plat::TRect on = OnScreen(monitors[plan.monitor].Area, d);
        if (on.Width() == 0)
            throw plat::Exception("Monitor " + MonitorText(plan.monitor, monitors[plan.monitor]) +
                                  " shows no part of the screen");
        return on;
    }
    default:
        // Full screen, and any other mode: the whole screen from 0,0.
        return plat::Rect(0, 0, d.Width, d.Height);
    }
}

// The capture as a bitmap; or, when written is given and the screen lends
// its rows, nullptr once they are saved, with the name written in *written.
std::unique_ptr<plat::TBitmap> Capture(const TRequest& request, const TPlan& plan,
                                       const TCommandLineServices& services, std::string* written) {
    // An unset OpenScreen is reported as the lack of a desktop session.
    if (!services.OpenScreen)
        throw plat::Exception("Capturing the screen needs a desktop session with an X display");
    // Waited out before the screen opens: a Wayland session's screen takes
    // its picture as it opens.
    if (plan.delay > 0) plat::Sleep(plan.delay);
    const std::unique_ptr<plat::IScreen> screen = services.OpenScreen();
    if (!screen) throw plat::Exception("The screen cannot be read");
    const plat::TRect rect = CaptureRect(request, plan, *screen);
    std::optional<plat::TScreenWithPointer> withPointer;
    // The pointer overlay wraps the opened screen and is read in its place. Declared after screen,
    // it is destroyed before it.
    if (request.pointer) withPointer.emplace(*screen, screen->Pointer());
    plat::IScreen& source = withPointer ? static_cast<plat::IScreen&>(*withPointer) : *screen;
    // RunCommandLine passes written only without --clipboard and --pixel-format, as both need a
    // bitmap.
    if (written) {
        // The writer reads the screen's own rows: no bitmap between, and the
        // screen stays out of the platform's reach, as it is for a capture
        // that is saved after the screen closed.
        if (const std::unique_ptr<plat::IRowSource> rows = source.LendRows(rect)) {
            *written = SaveRows(*rows, plan.output, plan.filterIndex, plan.saveOptions);
            return nullptr;
        }
    }
    // Declared after the screen and the overlay, so it is destroyed first and the previous
    // backends are back before they close.
    const TScreenInstalled installed(&source);
    // The area's pixels are those the overlay's selection would crop out of
    // the frozen screen, read for the area alone.
    std::unique_ptr<plat::TBitmap> picture = request.mode == TMode::FullScreen
                                                 ? CaptureFullScreen(source)
                                                 : CaptureScreenArea(source, rect);
    // The screen closes on the way out, before the picture is converted or
    // saved: its colours must not depend on it any more.
    DetachFromScreen(*picture);
    return picture;
}

// Scans one page and saves it, or puts it on the clipboard. The target is
// checked before the scanner starts; a page whose save fails anyway is kept
// in the user's data folder, and a page the scanner ended early is saved as
// far as it came; both are said, with status 1.
int SaveScan(const TRequest& request, const TPlan& plan, const TCommandLineServices& services,
             std::ostream& out, std::ostream& err) {
    // The target name is settled, and checked, before AcquireFromScanner runs; the clipboard needs
    // no name.
    const std::string target =
        request.clipboard ? "" : SavedFileName(plan.output, plan.filterIndex, plan.saveOptions);
    if (!request.clipboard) CheckScanTarget(target);
    // The delay comes after the target check and before acquisition.
    if (plan.delay > 0) plat::Sleep(plan.delay);
    TScannedPage page = AcquireFromScanner(request.source.value_or(""), request.showUi);
    plat::TBitmap& picture = *page.Bitmap;
    // Converted before either use, so the clipboard and the file get the same pixels.
    if (plan.pixelFormat) picture.SetPixelFormat(*plan.pixelFormat);
    std::string written;
    if (request.clipboard) {
        // A page with AnnouncedLines set is still served, but the run ends with status 1 below.
        if (page.AnnouncedLines) err << "korvalet: " << ShortPageText(page) << "\n";
        services.ServeClipboard(picture);
    } else {
        try {
            written = SaveResultImage(picture, plan.output, plan.filterIndex, plan.saveOptions);
        } catch (const std::exception& e) {
            err << "korvalet: " << e.what() << "\n";
            if (page.AnnouncedLines) err << ShortPageText(page) << "\n";
            try {
                // Keeping the page may fail too; that is reported, and the status is 1 either way.
                err << "The scanned page is kept in \"" << KeepScannedPage(picture) << "\".\n";
            } catch (const std::exception& kept) {
                err << "The scanned page could not be kept either: " << kept.what() << "\n";
            }
            return 1;
        }
        // Printed only when the written name differs from OUT as given, as when a name was
        // completed.
        if (written != request.output) out << "Written to " << written << "\n";
    }
    // From here on a page with AnnouncedLines set ends with status 1: it was served or saved, and
    // ShortPageText says why it is short.
    if (!page.AnnouncedLines) return 0;
    if (!request.clipboard)
        err << "korvalet: " << ShortPageText(page) << " They are saved in \"" << written << "\".\n";
    return 1;
}

// A scan into OUT: one page as before, or a document or several pages with
// the settings given.
int Scan(const TRequest& request, const TPlan& plan, TSaveWriter writer,
         const TCommandLineServices& services, std::ostream& out, std::ostream& err) {
    // The settings are parsed first, so their usage errors come before the checks below.
    const TDocumentScanSettings settings = ScanSettings(request);
    // A TIFF or PDF writer puts every page into one file, written by the document job; the
    // clipboard never takes that path.
    const bool document =
        !request.clipboard && (writer == TSaveWriter::Tiff || writer == TSaveWriter::Pdf);
    if (!document && (request.jpegQuality || request.lossless))
        throw UsageError{std::string(request.lossless ? "--lossless" : "--jpeg-quality") +
                         " applies to a scan into a PDF or TIFF file"};
    // None of the options that only the document job handles; such a scan to a one-page format
    // goes through SaveScan.
    const bool plain =
        !request.pages && !request.resolution && !request.scanMode && !request.scanArea;
    if (request.clipboard && !plain)
        throw UsageError{"--clipboard takes one page as the source is set; --pages, "
                         "--resolution, --mode and --area need an output file"};
    // The clipboard, or a plain scan to a one-page format, takes a single page.
    if (request.clipboard || (!document && plain))
        return SaveScan(request, plan, services, out, err);
    TDocumentScanJob job;
    job.Settings = settings;
    job.Output = plan.output;
    job.FilterIndex = plan.filterIndex;
    job.SaveOptions = plan.saveOptions;
    job.PixelFormat = plan.pixelFormat;
    if (document) {
        if (plan.pixelFormat)
            throw UsageError{"--pixel-format does not apply to a scan into a document; "
                             "--mode chooses what the pages hold"};
        job.Document = writer == TSaveWriter::Pdf ? TDocumentKind::Pdf : TDocumentKind::Tiff;
        // The job gets the final name, since the document is written under it.
        job.Output = SavedFileName(plan.output, plan.filterIndex, plan.saveOptions);
        if (request.jpegQuality) {
            const auto quality = ParseInteger(*request.jpegQuality);
            if (!quality || *quality < 1 || *quality > 100)
                throw UsageError{"--jpeg-quality needs a quality from 1 to 100, not \"" +
                                 *request.jpegQuality + "\""};
            if (request.lossless)
                throw UsageError{"--jpeg-quality and --lossless exclude each other"};
            // Reached after the range and --lossless checks, so a TIFF gets this message only for
            // a valid quality.
            if (*job.Document != TDocumentKind::Pdf)
                throw UsageError{"--jpeg-quality applies to a PDF (a TIFF's grey and "
                                 "colour pages are kept without loss)"};
            job.DocumentOptions.JpegQuality = int(*quality);
        }
        // --lossless stays valid for TIFF, where --jpeg-quality is refused.
        job.DocumentOptions.Lossless = request.lossless;
        CheckScanTarget(job.Output);
    } else {
        // Every file the pages may go to is checked before the scan.
        CheckScanTarget(
            SavedFileName(settings.Pages == 1 ? plan.output : NumberedFileName(plan.output, 1),
                          plan.filterIndex, plan.saveOptions));
    }
    // The delay comes after every target check and before the job starts.
    if (plan.delay > 0) plat::Sleep(plan.delay);
    return RunDocumentScan(job, out, err);
}

} // namespace

// Whether the job may need a plug-in module. A capture named by an extension
// that a built-in writer saves (or put on the clipboard) does not: a built-in
// writer comes before any module's for its extension, and loading the modules
// and their libraries would cost a capture more than its server's reply.
// Entry numbers count the modules' entries, so --filter-index needs them.
bool MayNeedPlugins(const TRequest& request) {
    // Conversions and scans always scan the plug-in folder.
    if (!CapturesTheScreen(request.mode)) return true;
    if (request.clipboard) return false;
    if (request.filterIndex) return true;
    // TIFF, GIF and PDF names go to the program's own writers, which need no module.
    if (OwnEntryAfterLibrary(LowerExtension(request.output))) return false;
    try {
        // Asked before the plug-in folder is scanned, so only the writers already registered can
        // answer.
        BitmapLoaders().FindSaver(ExtractUpperExt(request.output));
        return false;
    } catch (const EUnsupportedFileFormat&) {
        return true;
    }
}

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   const TCommandLineServices& services) {
    // The program name is dropped; args holds only the options and files.
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // No arguments at all also print the help, with status 0.
        if (args.empty() || args[0] == "--help" || args[0] == "-h") {
            PrintUsage(out);
            return 0;
        }
        if (args[0] == "--version") {
            if (args.size() != 1) throw UsageError{"--version takes no arguments"};
            out << TForm1::Caption() << "\n";
            return 0;
        }
        // The image library is set up for every command past help and version; the plug-in folder
        // is scanned only for the listings and where MayNeedPlugins says so.
        InitializeImageLibrary();
        const bool listing = args[0] == "--list-sources" || args[0] == "--list-formats";
        if (listing) ScanPluginFolder();
        if (args[0] == "--list-sources") {
            if (args.size() != 1) throw UsageError{"--list-sources takes no arguments"};
            const std::vector<std::string> sources = ScannerSources();
            // Finding no sources is an error with status 1, not an empty listing.
            if (sources.empty()) throw plat::Exception("No scanner sources were found");
            for (const std::string& source : sources)
                out << source << "\n";
            return 0;
        }
        if (args[0] == "--list-formats") {
            if (args.size() != 1) throw UsageError{"--list-formats takes no arguments"};
            int index = 1;
            // Numbered from 1, as --filter-index takes them.
            for (const auto& entry : FilterEntries(SaveDialogFilter()))
                out << index++ << "\t" << entry << "\n";
            return 0;
        }
        const TRequest request = Parse(args);
        // The plug-ins load before Check, which counts their entries for --filter-index and looks
        // up their savers.
        if (MayNeedPlugins(request)) ScanPluginFolder();
        if (request.clipboard && !services.ServeClipboard)
            throw plat::Exception("The clipboard needs a desktop session with an X display");
        const TPlan plan = Check(request);
        // A pipe or device as IN would block the first read, or never end.
        if (request.mode == TMode::Convert) RefuseUnlessPictureFile(request.input);
        // Checked after Check has completed the output name.
        if (!request.clipboard) RefuseUnlessSaveTarget(plan);

        std::unique_ptr<plat::TBitmap> picture;
        if (request.mode == TMode::Convert) {
            // A PGM/PPM goes to the writer as rows read from the file. Where
            // device-dependent bitmaps have fewer than 32 bits, the general
            // reader's bitmap rounds the colours, and the file goes that way.
            if (!request.clipboard && !plan.pixelFormat && plat::Screen().BitsPerPixel > 16) {
                // An empty result falls through to ReadImageFile below.
                if (const auto rows = TPnmRowSource::Open(request.input)) {
                    const std::string written =
                        SaveRows(*rows, plan.output, plan.filterIndex, plan.saveOptions);
                    if (written != request.output) out << "Written to " << written << "\n";
                    return 0;
                }
            }
            picture = ReadImageFile(request.input, services.ReadOtherImage);
        } else if (request.mode == TMode::Scan) {
            // The writer follows from the entry Check chose, with k counted again here.
            const TSaveWriter writer = WriterForIndex(plan.filterIndex, LibraryEntryCount());
            // The source's window needs the toolkit's application and loop;
            // without a display the scan runs without it, as it always did.
            const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
            // The scan runs inside the toolkit's loop, and its exceptions become a status inside
            // the callback, with the same messages and statuses as the outer handlers except the
            // --help hint.
            if (request.showUi && display && services.RunWithToolkit) {
                int status = 1;
                services.RunWithToolkit([&] {
                    try {
                        status = Scan(request, plan, writer, services, out, err);
                    } catch (const UsageError& e) {
                        err << "korvalet: " << e.message << "\n";
                        status = 2;
                    } catch (const std::exception& e) {
                        err << "korvalet: " << e.what() << "\n";
                        status = 1;
                    }
                    return status;
                });
                return status;
            }
            // Without a display, --show-ui is dropped with a warning. With a display but no
            // toolkit runner, Scan gets the request unchanged.
            if (request.showUi && !display)
                err << "korvalet: no display: the scanner source's window cannot be shown; "
                       "scanning without it\n";
            return Scan(request, plan, writer, services, out, err);
        } else {
            std::string written;
            picture = Capture(request, plan, services,
                              request.clipboard || plan.pixelFormat ? nullptr : &written);
            // nullptr means the rows were already saved and written holds the name.
            if (!picture) {
                if (written != request.output) out << "Written to " << written << "\n";
                return 0;
            }
        }
        // Applies to converted and captured pictures alike; a capture given this option never took
        // the row path.
        if (plan.pixelFormat) picture->SetPixelFormat(*plan.pixelFormat);
        if (request.clipboard) {
            services.ServeClipboard(*picture);
            return 0;
        }
        const std::string written =
            SaveResultImage(*picture, plan.output, plan.filterIndex, plan.saveOptions);
        if (written != request.output) out << "Written to " << written << "\n";
        return 0;
    } catch (const UsageError& e) {
        err << "korvalet: " << e.message << "\n"
            << "Run \"korvalet --help\" for the commands and options.\n";
        return 2;
    } catch (const std::exception& e) {
        err << "korvalet: " << e.what() << "\n";
        return 1;
    }
}

} // namespace kv

// The command line's captures and checks, run in-process against a virtual
// screen; files are read back by ImageMagick (a decoder we did not write).
#include "app/CommandLine.h"
#include "platform/core/Backends.h"
#include "platform/headless/HeadlessMessageLoop.h"
#include "platform/headless/VirtualScreen.h"
#include "support/ImageMagick.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <sstream>

namespace {

// The outcome of one in-process run: the exit status, which stays -1 until RunCommandLine returns,
// and the text written to standard output and to standard error.
struct TRun {
    int status = -1;
    std::string out, err;
};

// A 64 × 40 screen of random colours (seed 11) that the command line opens.
class CommandLineCapture : public ::testing::Test {
protected:
    // Builds the screen once for each test. Seed 11 fills blue, green and red of every pixel and
    // leaves every fourth byte 0, so every test sees the same picture and ScreenRgb can predict
    // any file's pixels.
    CommandLineCapture() {
        std::mt19937 rng(11);
        picture_.SetSize(Width, Height);
        std::vector<uint8_t> bgrx(size_t(Width) * Height * 4);
        for (size_t i = 0; i < bgrx.size(); ++i)
            bgrx[i] = i % 4 == 3 ? 0 : uint8_t(rng());
        picture_.WriteBGRX(0, 0, Width, Height, bgrx.data());
        // Each capture opens a new virtual screen and counts it. Monitors, the active window and
        // the pointer are read at that moment, so a test sets them before calling Run; an unset
        // optional leaves the screen unable to tell that thing.
        services_.OpenScreen = [this] {
            ++screensOpened;
            plat::TScreenDescription d;
            d.Width = Width;
            d.Height = Height;
            auto screen = std::make_unique<plat::headless::TVirtualScreen>(d);
            screen->Show(picture_);
            if (monitors) screen->SetMonitors(*monitors);
            if (activeWindow) screen->SetActiveWindow(activeWindow->first, activeWindow->second);
            if (pointer) screen->SetPointer(*pointer);
            return std::unique_ptr<plat::IScreen>(std::move(screen));
        };
        // A recorder takes the clipboard's place: each served bitmap is appended to served as its
        // whole RGB string, so it compares like a decoded file.
        services_.ServeClipboard = [this](const plat::TBitmap& bitmap) {
            served.push_back(Rgb(bitmap, plat::Rect(0, 0, bitmap.Width(), bitmap.Height())));
        };
    }

    // Runs the command line as the program would: the name korvalet goes in front as argv[0], the
    // pointers into args stay valid for the call, and the text of both streams is kept in the
    // result.
    TRun Run(std::vector<std::string> args) {
        args.insert(args.begin(), "korvalet");
        std::vector<const char*> argv;
        for (const auto& a : args)
            argv.push_back(a.c_str());
        std::ostringstream out, err;
        TRun run;
        run.status = kv::RunCommandLine(int(argv.size()), argv.data(), out, err, services_);
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    // Reads the rectangle row by row, left to right, with Right and Bottom exclusive and three
    // bytes R, G, B per pixel. For example, Rect(1, 2, 4, 6) gives 3 × 4 pixels, or 36 bytes.
    // Decode must produce the same layout for the comparisons to hold.
    static std::string Rgb(const plat::TBitmap& b, const plat::TRect& r) {
        std::string rgb;
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            for (int32_t x = r.Left; x < r.Right; ++x) {
                const plat::TColor c = b.GetPixelColor(x, y);
                rgb += char(plat::GetRValue(c));
                rgb += char(plat::GetGValue(c));
                rgb += char(plat::GetBValue(c));
            }
        return rgb;
    }
    std::string ScreenRgb(const plat::TRect& r) const { return Rgb(picture_, r); }
    std::string ScreenRgb() const { return ScreenRgb(plat::Rect(0, 0, Width, Height)); }

    // ImageMagick's decoding of the file, returned as a byte string so it compares directly with
    // Rgb's output.
    static std::string Decode(const std::string& file) {
        const std::vector<uint8_t> rgb = kvtest::DecodeWithImageMagick(file);
        return {rgb.begin(), rgb.end()};
    }
    // The number of entries in the test directory: a refused run must leave 0, and a successful
    // file capture exactly 1.
    size_t FileCount() const {
        return size_t(std::distance(std::filesystem::directory_iterator(dir.Path()), {}));
    }

    static constexpr int32_t Width = 64, Height = 40;
    kvtest::TempDir dir;
    // OpenScreen raises this count, so a test can tell whether a run reached the screen at all.
    int screensOpened = 0;
    std::vector<std::string> served;
    // What the desktop tells through the screens opened next (unset: nothing).
    std::optional<std::vector<plat::TMonitor>> monitors;
    std::optional<std::pair<plat::TRect, plat::TRect>> activeWindow; // with, without frame
    std::optional<plat::TPointerPicture> pointer;

private:
    plat::TBitmap picture_;
    kv::TCommandLineServices services_;
};

// One output format: the requested name and the name the run writes, whether the pixels must
// decode exactly, and the text that must appear somewhere in the reader command's output.
struct FormatCase {
    const char* label;
    std::vector<std::string> options;
    const char* out;
    const char* written;
    bool lossless;
    const char* identify; // what the reader says of the file
    // Runs with the file's quoted path appended; the metafile, MNG and PDF cases give their own
    // command.
    const char* reader = "identify -format '%m %wx%h'";
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.label;
}

class FullScreenInto : public CommandLineCapture,
                       public ::testing::WithParamInterface<FormatCase> {};

// The options follow the output name. The run must succeed, leave only the one file, be recognised
// by the reader and, for lossless formats, decode to exactly the screen.
TEST_P(FullScreenInto, EveryFormatDecodesToTheScreen) {
    const FormatCase& c = GetParam();
    std::vector<std::string> args = {"--full-screen", dir.File(c.out)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const TRun run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string file = dir.File(c.written);
    // Standard output announces only a name the run changed; for example, s.png with entry 9 is
    // written as s.TIF.
    if (std::string(c.written) != c.out) {
        EXPECT_EQ(run.out, "Written to " + file + "\n");
    }
    EXPECT_EQ(FileCount(), 1u);
    // Standard error is merged, so a reader's complaint shows in the failure message.
    const std::string format = kvtest::RunCommand(std::string(c.reader) + " '" + file + "' 2>&1");
    EXPECT_NE(format.find(c.identify), std::string::npos) << format;
    if (c.lossless) {
        EXPECT_TRUE(Decode(file) == ScreenRgb()) << "decoded pixels differ from the screen";
    }
}

// The GIF, JPEG, metafile, MNG, PDF and 8-bit BMP cases check only what the reader reports, not
// the pixels; for MNG, that is the file's first four bytes.
INSTANTIATE_TEST_SUITE_P(
    Formats, FullScreenInto,
    ::testing::Values(
        FormatCase{"Png", {}, "s.png", "s.png", true, "PNG 64x40"},
        FormatCase{"Bmp", {}, "s.bmp", "s.bmp", true, "BMP3 64x40"},
        FormatCase{"Pcx", {}, "s.pcx", "s.pcx", true, "PCX 64x40"},
        FormatCase{"Tif", {}, "s.tif", "s.tif", true, "TIFF 64x40"},
        FormatCase{"Tiff", {}, "s.tiff", "s.tiff", true, "TIFF 64x40"},
        FormatCase{"GifUpperCase", {}, "s.GIF", "s.GIF", false, "GIF 64x40"},
        FormatCase{"Jpg", {}, "s.jpg", "s.jpg", false, "JPEG 64x40"},
        FormatCase{"Jpeg", {}, "s.jpeg", "s.jpeg", false, "JPEG 64x40"},
        FormatCase{"Progressive", {"--jpeg-progressive"}, "s.jpg", "s.jpg", false, "JPEG 64x40"},
        FormatCase{"Gif", {}, "s.gif", "s.gif", false, "GIF 64x40"},
        FormatCase{"GifQuantized",
                   {"--gif-reduction", "quantize", "--gif-dither", "stucki"},
                   "s.gif",
                   "s.gif",
                   false,
                   "GIF 64x40"},
        // The metafiles hold the picture as one stretched bitmap record.
        FormatCase{"Wmf", {}, "s.wmf", "s.wmf", false, "<image", "wmf2svg"},
        FormatCase{"Emf", {}, "s.emf", "s.emf", false, "<image", "emf2svg-conv -o /dev/stdout -i"},
        FormatCase{"Mng", {}, "s.mng", "s.mng", false, "\x8aMNG", "head -c 4"},
        FormatCase{"Pdf", {}, "s.pdf", "s.pdf", false, "Page size:       64 x 40 pts", "pdfinfo"},
        FormatCase{"Bmp8", {"--pixel-format", "pf8bit"}, "s.bmp", "s.bmp", false, "BMP3 64x40"},
        // As the dialog's entries: TIFF renames, a missing extension is added.
        FormatCase{"TiffEntry", {"--filter-index", "9"}, "s.png", "s.TIF", true, "TIFF 64x40"},
        FormatCase{
            "PngEntryNoExtension", {"--filter-index", "3"}, "s", "s.png", true, "PNG 64x40"}),
    [](const auto& info) { return std::string(info.param.label); });

// X, Y, W, H = 10, 20, 30, 15 selects Rect(10, 20, 40, 35): the right edge is 10 + 30 and the
// bottom is 20 + 15.
TEST_F(CommandLineCapture, AreaIsCroppedOutOfTheScreen) {
    const TRun run = Run({"--area", "10,20,30,15", dir.File("a.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Decode(dir.File("a.png")) == ScreenRgb(plat::Rect(10, 20, 40, 35)));
}

// Outside on either axis, before or after the screen is opened, an area is
// the same usage error with the same status.
TEST_F(CommandLineCapture, AreaOutsideTheScreenIsAClearError) {
    const std::string help = "Run \"korvalet --help\" for the commands and options.\n";
    // These areas fit in 32 bits but pass the edge of the 64 × 40 screen (60 + 5 = 65 > 64, and 36
    // + 5 = 41 > 40). They can be refused only once the screen's size is known, so the message
    // gives that size.
    for (const char* area : {"60,0,5,5", "0,36,1,5", "0,0,65,40", "0,0,64,41"}) {
        const TRun run = Run({"--area", area, dir.File("a.png")});
        EXPECT_EQ(run.status, 2) << area;
        EXPECT_EQ(run.err, "korvalet: --area " + std::string(area) +
                               " lies outside the screen (64x40)\n" + help);
    }
    // The number of screens opened so far; the next cases must add none.
    const int opened = screensOpened;
    // Negative starts, and ends past the 32-bit range such as 2147483600 + 100, lie outside any
    // screen, so the message names no size.
    for (const char* area : {"-1,0,5,5", "0,-3,5,5", "2147483600,0,100,1", "0,2147483647,1,1"}) {
        const TRun run = Run({"--area", area, dir.File("a.png")});
        EXPECT_EQ(run.status, 2) << area;
        EXPECT_EQ(run.err,
                  "korvalet: --area " + std::string(area) + " lies outside the screen\n" + help);
    }
    EXPECT_EQ(screensOpened, opened) << "known to lie outside before the screen is opened";
    EXPECT_EQ(FileCount(), 0u);
}

// With --clipboard no file is written. Each run serves one bitmap; the second is the area 1, 2, 3,
// 4, which is Rect(1, 2, 4, 6).
TEST_F(CommandLineCapture, ClipboardTakesThePlaceOfTheFile) {
    ASSERT_EQ(Run({"--full-screen", "--clipboard"}).status, 0);
    ASSERT_EQ(Run({"--area", "1,2,3,4", "--clipboard"}).status, 0);
    ASSERT_EQ(served.size(), 2u);
    EXPECT_EQ(served[0], ScreenRgb());
    EXPECT_EQ(served[1], ScreenRgb(plat::Rect(1, 2, 4, 6)));
    EXPECT_EQ(FileCount(), 0u);
}

// No pause of its own (no window of ours is on the screen); --delay waits.
TEST_F(CommandLineCapture, WaitsOnlyWhenAskedTo) {
    // The headless loop records each requested sleep in milliseconds instead of waiting. It is
    // installed only for these two runs.
    plat::headless::THeadlessMessageLoop loop;
    plat::TBackends backends = plat::Backends();
    backends.MessageLoop = &loop;
    const plat::TBackends previous = plat::InstallBackends(backends);
    const int plain = Run({"--full-screen", dir.File("a.png")}).status;
    const int delayed = Run({"--full-screen", dir.File("b.png"), "--delay", "1.5"}).status;
    // The previous backends go back before any check is made, so later tests run with the usual
    // loop.
    plat::InstallBackends(previous);
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(delayed, 0);
    // Only the delayed run sleeps: 1.5 seconds becomes one 1500 ms sleep, and the plain run adds
    // nothing.
    EXPECT_EQ(loop.Sleeps(), std::vector<uint32_t>{1500});
}

struct RefusedCase {
    std::vector<std::string> args;
    std::string message;
};

// Options are checked before anything is read or captured: nothing is opened,
// nothing written, and the message says what is wrong.
TEST_F(CommandLineCapture, OptionsAreCheckedBeforeCapturing) {
    const std::string png = dir.File("o.png");
    // Each case pairs the arguments with a fragment the error must contain. Every case is a usage
    // error with status 2.
    const RefusedCase cases[] = {
        {{"--full-screen", png, "--gif-dither", "stucki"},
         "--gif-dither applies to GIF files only"},
        {{"--full-screen", png, "--gif-reduction", "gray4"},
         "--gif-reduction applies to GIF files only"},
        {{"--full-screen", png, "--jpeg-progressive"}, "OUT must end in .jpg or .jpeg"},
        {{"--full-screen", png, "--pixel-format", "pf32bit"},
         "pf32bit cannot be stored in \"" + png +
             "\"; its writer takes device, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit"},
        {{"--full-screen", dir.File("o.mng"), "--pixel-format", "pf32bit"}, "cannot be stored"},
        {{"--full-screen", png, "--pixel-format", "pf9bit"}, "Unknown pixel format \"pf9bit\""},
        {{"--full-screen", dir.File("o.xyz")},
         "Unsupported file format: XYZ (the writers know .bmp, .emf, .gif, .jpg, .mng, .pcx, .pdf, "
         ".png, .tif, .tiff, .wmf)"},
        {{"--full-screen", dir.File("o")}, "has no extension"},
        {{"--full-screen", png, "--filter-index", "12"}, "from 1 to 11"},
        {{"--full-screen", png, "--filter-index", "0"}, "from 1 to 11"},
        {{"--full-screen", png, "--filter-index", "3x"}, "from 1 to 11"},
        {{"--full-screen", dir.File("o.jpg"), "--filter-index", "8", "--jpeg-progressive"},
         "exclude each other"},
        {{"--full-screen", dir.File("o.xyz"), "--filter-index", "2"}, "Unsupported file format"},
        {{"--full-screen", dir.File("o.gif"), "--gif-reduction", "sepia"}, "sepia"},
        {{"--full-screen", "--clipboard", png}, "--clipboard takes the place of OUT"},
        {{"--full-screen", "--clipboard", "--filter-index", "3"},
         "--filter-index does not apply to --clipboard"},
        {{"--full-screen", "--clipboard", "--gif-dither", "sierra"},
         "does not apply to --clipboard"},
        {{"--area", "1,2,3", png}, "--area needs X,Y,W,H"},
        {{"--area", "1,2,3,4,5", png}, "--area needs X,Y,W,H"},
        {{"--area", "1,2,0,4", png}, "a width and a height above 0"},
        {{"--area", png}, "--area needs an output file"},
        {{"--full-screen", png, "--delay", "-1"}, "--delay needs a number of seconds"},
        {{"--full-screen", png, "--delay", "soon"}, "--delay needs a number of seconds"},
        // Decimal only: the C library's reading would take these too.
        {{"--full-screen", png, "--delay", "0x10"}, "--delay needs a number of seconds"},
        {{"--full-screen", png, "--delay", "1e1"}, "--delay needs a number of seconds"},
        {{"--full-screen", png, "--delay", "inf"}, "--delay needs a number of seconds"},
        {{"--full-screen", png, "--delay", " 5"}, "--delay needs a number of seconds"},
        {{"--full-screen", png, "--delay", "1.2.3"}, "--delay needs a number of seconds"},
        {{"--full-screen", png, "--delay", "."}, "--delay needs a number of seconds"},
        {{"--scan", png, "--source", ""}, "--source needs a source's product name"},
        // The library's entries write by the extension; .tif is the TIFF entry's.
        {{"--full-screen", dir.File("x.tif"), "--filter-index", "3"},
         "\"" + dir.File("x.tif") +
             "\" cannot be written with entry 3 (Portable Network Graphics (*.png)), which "
             "writes by the name's extension; .tif is written by entry 9 (As TIFF (*.TIFF)): "
             "give --filter-index 9 or a name with the entry's extension"},
        {{"--convert", png, dir.File("x.bmp"), "--delay", "2"}, "--delay applies to a capture"},
        {{"--full-screen", "--area", "0,0,1,1", png}, "cannot be combined"},
        {{"--full-screen"}, "--full-screen needs an output file"},
        {{"--full-screen", png, dir.File("p.png")}, "unexpected argument " + dir.File("p.png")},
        {{"--area", "0,0,2,2", png, "more"}, "unexpected argument more"},
        {{"--convert", png, dir.File("x.bmp"), dir.File("y.bmp")},
         "unexpected argument " + dir.File("y.bmp")},
        {{"--version", "x"}, "--version takes no arguments"},
        {{"--convert", png}, "--convert needs an input and an output file"},
        {{"--pixel-format", "pf8bit"},
         "Give --full-screen, --area, --window, --monitor, --convert or --scan"},
        {{"--frobnicate"}, "Unknown option \"--frobnicate\""},
        {{"--full-screen", png, "--no-frame"}, "--no-frame applies to --window only"},
        {{"--monitor", "0", png, "--no-frame"}, "--no-frame applies to --window only"},
        {{"--convert", png, dir.File("x.bmp"), "--pointer"},
         "--pointer applies to a capture of the screen, not to --convert"},
        {{"--scan", png, "--pointer"},
         "--pointer applies to a capture of the screen, not to --scan"},
        {{"--window", "--area", "0,0,1,1", png}, "cannot be combined"},
        {{"--monitor", "1", "--window", png}, "cannot be combined"},
        {{"--full-screen", "--monitor", "1", png}, "cannot be combined"},
        {{"--window"}, "--window needs an output file"},
        {{"--monitor", "0"}, "--monitor needs an output file"},
        {{"--monitor"}, "--monitor needs a value"},
        {{"--window", "--clipboard", png}, "--clipboard takes the place of OUT"},
        {{"--monitor", "one", png}, "--monitor needs a monitor's number from 0"},
        {{"--monitor", "-1", png}, "--monitor needs a monitor's number from 0"},
        {{"--monitor", "", png}, "--monitor needs a monitor's number from 0"},
        {{"--monitor", "999999999999", png}, "--monitor needs a monitor's number from 0"},
        {{"--window", png, "--gif-dither", "stucki"}, "--gif-dither applies to GIF files only"},
    };
    for (const auto& c : cases) {
        const TRun run = Run(c.args);
        std::string args;
        for (const auto& a : c.args)
            args += a + " ";
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << args << "\n" << run.err;
    }
    // Across all the cases no screen was opened, nothing was served and nothing was written, which
    // shows that every check comes before capturing.
    EXPECT_EQ(screensOpened, 0);
    EXPECT_TRUE(served.empty());
    EXPECT_EQ(FileCount(), 0u);
}

// A set of capture arguments and the screen rectangle, already clipped to the screen, that the PNG
// must hold.
struct RectCase {
    const char* label;
    std::vector<std::string> args;
    plat::TRect expected; // the screen's rectangle the file holds
};

void PrintTo(const RectCase& c, std::ostream* os) {
    *os << c.label;
}

// Two monitors side by side, the second lower and narrower, a third reaching
// past the screen's right edge; a framed window with its own area inside it,
// and another hanging over the top-left corner.
class CaptureOf : public CommandLineCapture, public ::testing::WithParamInterface<RectCase> {};

// Gives the screen three monitors and one active window, captures to c.png, and checks the file's
// size and pixels against the expected rectangle.
TEST_P(CaptureOf, TheScreensRectangleThatTheDesktopTells) {
    // The third monitor runs from x 50 to 90, past the 64-pixel-wide screen, so its capture is
    // clipped to Rect(50, 10, 64, 20).
    monitors = {{"LEFT", plat::Rect(0, 0, 30, 40)},
                {"RIGHT", plat::Rect(30, 5, 60, 35)},
                {"", plat::Rect(50, 10, 90, 20)}};
    const RectCase& c = GetParam();
    // Labels containing Corner pick the window that hangs over the top-left corner; rfind yields
    // npos when the word is absent.
    const bool corner = std::string(c.label).rfind("Corner") != std::string::npos;
    // The first rectangle of each pair is the window with its frame, the second without. The
    // corner window's Rect(-6, -9, 20, 12) is clipped to Rect(0, 0, 20, 12).
    activeWindow = corner ? std::pair{plat::Rect(-6, -9, 20, 12), plat::Rect(-4, -2, 18, 10)}
                          : std::pair{plat::Rect(5, 3, 45, 33), plat::Rect(7, 10, 43, 31)};
    std::vector<std::string> args = c.args;
    args.push_back(dir.File("c.png"));
    const TRun run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(kvtest::RunCommand("identify -format '%wx%h' '" + dir.File("c.png") + "'"),
              std::to_string(c.expected.Width()) + "x" + std::to_string(c.expected.Height()));
    EXPECT_TRUE(Decode(dir.File("c.png")) == ScreenRgb(c.expected))
        << "decoded pixels differ from the rectangle";
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, CaptureOf,
    ::testing::Values(
        RectCase{"FirstMonitor", {"--monitor", "0"}, plat::Rect(0, 0, 30, 40)},
        RectCase{"SecondMonitor", {"--monitor", "1"}, plat::Rect(30, 5, 60, 35)},
        RectCase{"MonitorPastTheEdge", {"--monitor", "2"}, plat::Rect(50, 10, 64, 20)},
        RectCase{"WindowWithFrame", {"--window"}, plat::Rect(5, 3, 45, 33)},
        RectCase{"WindowWithoutFrame", {"--window", "--no-frame"}, plat::Rect(7, 10, 43, 31)},
        RectCase{"WindowOverTheCorner", {"--window"}, plat::Rect(0, 0, 20, 12)},
        RectCase{"WindowWithoutFrameOverTheCorner",
                 {"--no-frame", "--window"},
                 plat::Rect(0, 0, 18, 10)}),
    [](const auto& info) { return std::string(info.param.label); });

// The error lists each monitor as its name and then WxH+X+Y; an unnamed monitor shows only its
// geometry, so Rect(30, 5, 60, 35) appears as 30x30+30+5. A number past the list is a usage error
// with status 2.
TEST_F(CommandLineCapture, AMonitorNoneHasIsAUsageErrorThatListsThem) {
    monitors = {{"LEFT", plat::Rect(0, 0, 30, 40)}, {"", plat::Rect(30, 5, 60, 35)}};
    TRun run = Run({"--monitor", "2", dir.File("m.png")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "korvalet: There is no monitor 2; the screen has 0 (LEFT 30x40+0+0), "
                       "1 (30x30+30+5)\nRun \"korvalet --help\" for the commands and options.\n");
    // An empty list is reported as none, and the number is checked even when the capture goes to
    // the clipboard.
    monitors = std::vector<plat::TMonitor>{};
    run = Run({"--monitor", "0", "--clipboard"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("There is no monitor 0; the screen has none"), std::string::npos)
        << run.err;
    // Wholly off the screen: nothing of it can be captured.
    monitors = {{"AWAY", plat::Rect(64, 0, 100, 40)}};
    run = Run({"--monitor", "0", dir.File("m.png")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "korvalet: Monitor 0 (AWAY 36x40+64+0) shows no part of the screen\n");
    EXPECT_EQ(FileCount(), 0u);
    EXPECT_TRUE(served.empty());
}

// A screen that cannot tell the monitors, the window or the pointer says so,
// and nothing is written.
TEST_F(CommandLineCapture, WhatTheScreenCannotTellIsAClearError) {
    // With monitors, activeWindow and pointer all unset, each request fails as a run-time error
    // with status 1 and the exact message.
    const RefusedCase cases[] = {
        {{"--monitor", "0", dir.File("a.png")}, "korvalet: This screen cannot tell its monitors\n"},
        {{"--window", dir.File("a.png")}, "korvalet: This screen cannot tell the active window\n"},
        {{"--full-screen", "--pointer", dir.File("a.png")},
         "korvalet: This screen cannot give the mouse pointer's picture\n"},
    };
    for (const auto& c : cases) {
        const TRun run = Run(c.args);
        EXPECT_EQ(run.status, 1) << c.args[0];
        EXPECT_EQ(run.err, c.message);
    }
    // The window's frame starts at x 70, to the right of the 64-pixel-wide screen, so even a
    // clipboard capture fails.
    activeWindow = {plat::Rect(70, 0, 90, 10), plat::Rect(72, 2, 88, 8)};
    const TRun run = Run({"--window", "--clipboard"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "korvalet: The active window lies outside the screen\n");
    EXPECT_EQ(FileCount(), 0u);
    EXPECT_TRUE(served.empty());
}

// The pointer: a 4 × 3 picture of opaque, half, faint and clear pixels
// (premultiplied), its top-left corner at the given place.
plat::TPointerPicture TestPointer(int32_t left, int32_t top) {
    // Pixels are stored B, G, R, A, and alpha cycles through four values by (x + y) % 4. For
    // example, at x 1, y 0 the alpha is 128, and the straight values 100, 250, 90 become 50, 125,
    // 45 after premultiplying.
    plat::TPointerPicture p{left, top, 4, 3, {}};
    const uint8_t alphas[] = {255, 128, 40, 0};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t a = alphas[(x + y) % 4];
            // Straight colours, premultiplied by their alpha.
            const int straight[3] = {40 + 60 * x, 250 - 70 * y, 90 + 50 * ((x * y) % 3)};
            for (int c = 0; c < 3; ++c)
                p.Bgra.push_back(uint8_t(std::lround(straight[c] * a / 255.0)));
            p.Bgra.push_back(a);
        }
    return p;
}

// What "over" gives at one screen pixel, worked out in real numbers from
// the pointer's premultiplied colour: R, G, B.
std::string Over(const plat::TPointerPicture& p, int x, int y, const std::string& under) {
    std::string rgb = under;
    const int px = x - p.Left, py = y - p.Top;
    // Outside the pointer's box, the screen pixel comes back unchanged.
    if (px < 0 || py < 0 || px >= p.Width || py >= p.Height) return rgb;
    const uint8_t* bgra = &p.Bgra[size_t(py * p.Width + px) * 4];
    // Premultiplied over: each channel is the pointer's value plus the screen's value scaled by 1
    // − alpha / 255. For example, R 45 at alpha 128 over a screen value of 200 gives 45 + 200 ×
    // 0.498 ≈ 144.6, which rounds to 145.
    const double keep = 1 - bgra[3] / 255.0;
    for (int c = 0; c < 3; ++c) // rgb is R, G, B; bgra B, G, R
        rgb[size_t(c)] = char(std::lround(bgra[2 - c] + uint8_t(under[size_t(c)]) * keep));
    return rgb;
}

// A capture, the screen rectangle it yields, and where the pointer's top-left corner lies, which
// may be off the screen.
struct PointerCase {
    const char* label;
    std::vector<std::string> args;
    plat::TRect captured;
    int32_t left, top; // the pointer picture's place
};

void PrintTo(const PointerCase& c, std::ostream* os) {
    *os << c.label;
}

class PointerDrawn : public CommandLineCapture,
                     public ::testing::WithParamInterface<PointerCase> {};

// Each pixel of the file is the screen's, except under the pointer, where it
// is the pointer over the screen's within one level of rounding.
TEST_P(PointerDrawn, OverTheScreenWhereItLiesAndNowhereElse) {
    const PointerCase& c = GetParam();
    pointer = TestPointer(c.left, c.top);
    // The two monitors split the screen at x 30, so monitor 1 is Rect(30, 0, 64, 40).
    monitors = {{"LEFT", plat::Rect(0, 0, 30, 40)}, {"RIGHT", plat::Rect(30, 0, 64, 40)}};
    std::vector<std::string> args = c.args;
    args.push_back("--pointer");
    args.push_back(dir.File("p.bmp"));
    const TRun run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string decoded = Decode(dir.File("p.bmp"));
    const std::string screen = ScreenRgb(c.captured);
    ASSERT_EQ(decoded.size(), screen.size());
    int changed = 0, wrong = 0;
    for (int32_t y = c.captured.Top; y < c.captured.Bottom; ++y)
        for (int32_t x = c.captured.Left; x < c.captured.Right; ++x) {
            // The pixel's byte offset, which is the same in the decoded file and in the screen
            // string because both use the capture's row layout.
            const size_t at =
                size_t((y - c.captured.Top) * c.captured.Width() + (x - c.captured.Left)) * 3;
            const std::string expected = Over(*pointer, x, y, screen.substr(at, 3));
            for (size_t k = 0; k < 3; ++k) {
                const int got = uint8_t(decoded[at + k]), want = uint8_t(expected[k]);
                // wrong counts channels more than one level away from the expected blend; changed
                // counts channels that differ from the bare screen.
                wrong += std::abs(got - want) > 1;
                changed += got != uint8_t(screen[at + k]);
            }
        }
    EXPECT_EQ(wrong, 0);
    // Where the pointer lies in the capture, it shows.
    const bool inside = c.left < c.captured.Right && c.left + 4 > c.captured.Left &&
                        c.top < c.captured.Bottom && c.top + 3 > c.captured.Top;
    EXPECT_EQ(changed > 0, inside);
}

INSTANTIATE_TEST_SUITE_P(
    Places, PointerDrawn,
    ::testing::Values(
        PointerCase{"FullScreen", {"--full-screen"}, plat::Rect(0, 0, 64, 40), 20, 11},
        PointerCase{"OverTheTopLeftCorner", {"--full-screen"}, plat::Rect(0, 0, 64, 40), -2, -1},
        PointerCase{
            "OverTheBottomRightCorner", {"--full-screen"}, plat::Rect(0, 0, 64, 40), 62, 38},
        PointerCase{
            "AcrossTheAreasEdge", {"--area", "10,10,20,20"}, plat::Rect(10, 10, 30, 30), 8, 28},
        PointerCase{"OutsideTheArea", {"--area", "10,10,20,20"}, plat::Rect(10, 10, 30, 30), 40, 5},
        PointerCase{"OnTheMonitor", {"--monitor", "1"}, plat::Rect(30, 0, 64, 40), 31, 20},
        PointerCase{"OnTheOtherMonitor", {"--monitor", "1"}, plat::Rect(30, 0, 64, 40), 5, 20}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CommandLineCapture, PointerGoesToTheClipboardToo) {
    pointer = TestPointer(3, 4);
    // The area starting at 0, 0 holds the whole pointer at 3, 4, and the served bitmap must carry
    // the same blend within one level.
    ASSERT_EQ(Run({"--area", "0,0,10,10", "--pointer", "--clipboard"}).status, 0);
    ASSERT_EQ(served.size(), 1u);
    const std::string screen = ScreenRgb(plat::Rect(0, 0, 10, 10));
    ASSERT_EQ(served[0].size(), screen.size());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const size_t at = size_t(y * 10 + x) * 3;
            const std::string expected = Over(*pointer, x, y, screen.substr(at, 3));
            for (size_t k = 0; k < 3; ++k)
                EXPECT_LE(std::abs(int(uint8_t(served[0][at + k])) - int(uint8_t(expected[k]))), 1)
                    << x << "," << y;
        }
}

TEST_F(CommandLineCapture, WithoutADisplayCapturingSaysWhatIsMissing) {
    std::vector<const char*> argv = {"korvalet", "--full-screen", "x.png"};
    std::ostringstream out, err;
    // Empty services have no OpenScreen; the run reports this as a missing X display, with status
    // 1.
    EXPECT_EQ(kv::RunCommandLine(3, argv.data(), out, err, {}), 1);
    EXPECT_EQ(err.str(),
              "korvalet: Capturing the screen needs a desktop session with an X display\n");
}

} // namespace

// The headless backends and the platform functions that reach through them:
// the virtual screen, the clipboard's packed pictures, scripted dialogs, the
// message loop and the window host.
#include "TestSupport.h"

#include "platform/core/Clipboard.h"
#include "platform/core/Exceptions.h"
#include "platform/headless/HeadlessPlatform.h"
#include "support/ExceptionText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using namespace plat;
using namespace plat::headless;

// Entry i is red i*53, green i*11 and blue 255-i, each cut to a byte; for i=3 that is (159, 33,
// 252), and entry 0 is pure blue.
std::vector<TPaletteEntry> Colormap(int n) {
    std::vector<TPaletteEntry> colormap;
    for (int i = 0; i < n; ++i)
        colormap.push_back({uint8_t(i * 53), uint8_t(i * 11), uint8_t(255 - i), 0});
    return colormap;
}

// A 40x30 screen of the given depth; the colormap stays empty unless given, and each 8-bit use
// below passes one.
TScreenDescription Small(int bits, std::vector<TPaletteEntry> colormap = {}) {
    TScreenDescription d;
    d.Width = 40;
    d.Height = 30;
    d.BitsPerPixel = bits;
    d.Colormap = std::move(colormap);
    return d;
}

// ---- The virtual screen

class VirtualScreenDepth : public testing::TestWithParam<int> {};

// What is shown is what a block copy from the screen's context reads, in the
// screen's own format; focus frames drawn twice leave every stored bit as it was.
TEST_P(VirtualScreenDepth, ShowsGrabsAndRestoresFrames) {
    const int bits = GetParam();
    // 8-bit screens get a full 256-entry colormap, the others none.
    THeadlessPlatform platform(
        Small(bits, bits == 8 ? Colormap(256) : std::vector<TPaletteEntry>{}));
    // Seeded by depth, so each instance is repeatable and draws a different picture.
    std::mt19937 rng{uint32_t(bits)};
    TBitmap picture;
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(40, 30);
    kvtest::FillRandom(picture, rng);
    platform.Screen.Show(picture);
    // The screen's own bytes after Show: the reference for both the grab and the restore after two
    // focus frames.
    const std::vector<uint8_t> stored = kvtest::RowBytes(platform.Screen.Pixels());

    TBitmap grab;
    grab.SetSize(40, 30);
    HDC screen = GetDC(nullptr);
    ASSERT_TRUE(BitBlt(grab.Canvas().Handle(), 0, 0, 40, 30, screen, 0, 0, SRCCOPY));
    // A full-size copy at the origin leaves the grab in the screen's depth.
    EXPECT_EQ(grab.BitsPerPixel(), bits);
    EXPECT_EQ(kvtest::RowBytes(grab), stored) << "the screen's own bits";
    // Colours checks the decoded colours as well as the raw rows.
    EXPECT_EQ(kvtest::Colours(grab), kvtest::Colours(platform.Screen.Pixels()));

    // A partial copy goes the general way and agrees with the fast one.
    TBitmap part;
    part.SetSize(10, 5);
    // The source origin is (7, 9), so part pixel (x, y) must match screen pixel (7+x, 9+y).
    BitBlt(part.Canvas().Handle(), 0, 0, 10, 5, screen, 7, 9, SRCCOPY);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 10; ++x)
            EXPECT_EQ(part.GetPixelColor(x, y), platform.Screen.Pixel(7 + x, 9 + y));

    DrawFocusRect(screen, Rect(3, 4, 33, 25));
    // The first frame must change something, or the restore check below would pass without proving
    // anything.
    EXPECT_NE(kvtest::RowBytes(platform.Screen.Pixels()), stored);
    DrawFocusRect(screen, Rect(3, 4, 33, 25));
    EXPECT_EQ(kvtest::RowBytes(platform.Screen.Pixels()), stored);
    ReleaseDC(nullptr, screen);
}

INSTANTIATE_TEST_SUITE_P(Depths, VirtualScreenDepth, testing::Values(32, 16, 8),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

// Redescribing replaces depth and colormap; a refused description throws and keeps the old one.
TEST(VirtualScreen, CanBeDescribedAnew) {
    THeadlessPlatform platform(Small(32));
    platform.Screen.Pixels().Canvas().FillRect(Rect(0, 0, 40, 30), RGB(9, 9, 9));
    platform.Screen.SetDescription(Small(8, Colormap(4)));
    EXPECT_EQ(Screen().BitsPerPixel, 8);
    EXPECT_EQ(platform.Screen.Pixels().PixelFormat(), pf8bit);
    EXPECT_EQ(platform.Screen.Pixel(5, 5), RGB(0, 0, 255)) << "index 0 of the new colormap";
    TPaletteEntry entries[4];
    // With no context this reads the screen's colormap, entries 0 to 3, and returns how many it
    // copied.
    EXPECT_EQ(GetSystemPaletteEntries(nullptr, 0, 4, entries), 4);
    EXPECT_EQ(entries[3], Colormap(4)[3]);
    EXPECT_THROW(platform.Screen.SetDescription(Small(12)), EInvalidOperation);
    EXPECT_EQ(Screen().BitsPerPixel, 8) << "a refused description changes nothing";
}

// Each constructor throws on one flaw: depth 24, a 257-entry colormap, zero width.
TEST(VirtualScreen, RefusesDescriptionsItCannotHold) {
    EXPECT_EQ(kvtest::MessageOf([] { TVirtualScreen s(Small(24)); }),
              "A virtual screen has 8, 16 or 32 bits per pixel");
    EXPECT_EQ(kvtest::MessageOf([] { TVirtualScreen s(Small(8, Colormap(257))); }),
              "A colormap has at most 256 entries");
    TScreenDescription empty = Small(32);
    empty.Width = 0;
    EXPECT_EQ(kvtest::MessageOf([&] { TVirtualScreen s(empty); }),
              "A virtual screen needs a width and a height");
}

// A screen that offers only reads and writes: the default grab and inversion.
class TPlainScreen final : public IScreen {
public:
    // Forwards only the three required calls to a 32-bit virtual screen; Grab and InvertPixel are
    // left to IScreen.
    TPlainScreen() : inner_(Small(32)) {}
    const TScreenDescription& Description() const override { return inner_.Description(); }
    void Read(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* bgrx) override {
        inner_.Read(x, y, w, h, bgrx);
    }
    void Write(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* bgrx) override {
        inner_.Write(x, y, w, h, bgrx);
    }
    // Public so the test can show a picture on it and read its pixels directly.
    TVirtualScreen inner_;
};

TEST(ScreenBackend, DefaultGrabAndInversionGoThroughReadAndWrite) {
    TPlainScreen plain;
    std::mt19937 rng(5);
    TBitmap picture;
    picture.SetSize(40, 30);
    kvtest::FillRandom(picture, rng);
    plain.inner_.Show(picture);
    // Only the screen is swapped; InstallBackends returns the previous set, which the test puts
    // back at the end.
    TBackends backends = Backends();
    backends.Screen = &plain;
    const TBackends previous = InstallBackends(backends);
    TBitmap grab;
    // Rect(5, 6, 25, 16) is 20 by 10 pixels, so grab (0, 0) is screen (5, 6) and grab (19, 9) is
    // screen (24, 15).
    plain.Grab(Rect(5, 6, 25, 16), grab);
    EXPECT_EQ(grab.Width(), 20);
    EXPECT_EQ(grab.PixelFormat(), pfDevice);
    EXPECT_EQ(grab.GetPixelColor(0, 0), plain.inner_.Pixel(5, 6));
    EXPECT_EQ(grab.GetPixelColor(19, 9), plain.inner_.Pixel(24, 15));
    const TColor before = plain.inner_.Pixel(3, 3);
    plain.InvertPixel(3, 3);
    // Inversion flips the 24 colour bits; a second one restores the pixel.
    EXPECT_EQ(plain.inner_.Pixel(3, 3), before ^ 0xFFFFFFu);
    plain.InvertPixel(3, 3);
    EXPECT_EQ(plain.inner_.Pixel(3, 3), before);
    InstallBackends(previous);
}

TEST(ScreenBackend, WithoutABackendTheBuiltInScreenStandsIn) {
    // This must hold for ScreenBackend to fall back to the default screen checked next.
    ASSERT_EQ(Backends().Screen, nullptr);
    EXPECT_EQ(&ScreenBackend(), &DefaultScreen());
    EXPECT_EQ(Screen().Width, 1920);
    EXPECT_EQ(Screen().BitsPerPixel, 32);
    HDC dc = GetDC(nullptr);
    uint8_t before[4], after[4];
    // Pixel (7, 8) is on the frame's top row; after the second frame it must read as it did before
    // the first.
    dc->ReadPixels(7, 8, 1, 1, before);
    DrawFocusRect(dc, Rect(6, 8, 10, 12));
    dc->ReadPixels(6, 8, 1, 1, after);
    EXPECT_EQ(after[0], 0xFF) << "the frame shows in reads";
    DrawFocusRect(dc, Rect(6, 8, 10, 12));
    dc->ReadPixels(7, 8, 1, 1, after);
    EXPECT_EQ(0, std::memcmp(before, after, 4));
    ReleaseDC(nullptr, dc);
}

// ---- The clipboard

struct ClipCase {
    // The picture's format, and the depth of the screen it is pasted on.
    TPixelFormat format;
    int screenBits;
};

class ClipboardRoundTrip : public testing::TestWithParam<ClipCase> {};

// Every depth goes on the clipboard as its packed form and comes back as a
// device bitmap of the screen with the same colours (8-bit screens: the
// nearest colormap entry, which is exact for colours taken from it).
TEST_P(ClipboardRoundTrip, KeepsEveryColour) {
    const ClipCase c = GetParam();
    THeadlessPlatform platform(
        Small(c.screenBits, c.screenBits == 8 ? Colormap(256) : std::vector<TPaletteEntry>{}));
    TBitmap picture;
    picture.SetPixelFormat(c.format);
    // Palette formats get a 16- or 256-entry palette; the handle is deleted right after
    // SetPalette, so the rest of the test runs without it.
    if (c.format == pf8bit || c.format == pf4bit) {
        const auto entries = Colormap(c.format == pf8bit ? 256 : 16);
        HPALETTE palette = CreatePalette(entries.data(), int(entries.size()));
        picture.SetPalette(palette);
        DeleteObject(palette);
    }
    picture.SetSize(13, 7);
    // The seed mixes format and depth so each case draws its own picture.
    std::mt19937 rng(uint32_t(c.format) * 7 + uint32_t(c.screenBits));
    kvtest::FillRandom(picture, rng);
    CopyBitmapToClipboard(picture);
    EXPECT_FALSE(platform.Clipboard.IsOpen());
    TBitmap pasted;
    ASSERT_TRUE(AssignBitmapFromClipboard(pasted));
    EXPECT_EQ(pasted.PixelFormat(), pfDevice);
    EXPECT_EQ(pasted.Palette(), nullptr);
    EXPECT_EQ(pasted.Width(), 13);
    // A 32-bit screen holds every 24-bit colour exactly, so colours compare directly.
    if (c.screenBits == 32) {
        EXPECT_EQ(kvtest::Colours(pasted), kvtest::Colours(picture));
    } else {
        // Fewer bits on the screen: each colour as the screen's format holds it.
        TBitmap expected;
        // Left in its default format and given each colour one by one, so it holds them as that
        // format rounds them.
        expected.SetSize(13, 7);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 13; ++x)
                expected.SetPixelColor(x, y, picture.GetPixelColor(x, y));
        EXPECT_EQ(kvtest::Colours(pasted), kvtest::Colours(expected));
    }
}

// Every format on a 32-bit screen, plus some on 16- and 8-bit screens; each case is named by
// PixelFormatName, "_on" and the depth.
INSTANTIATE_TEST_SUITE_P(Formats, ClipboardRoundTrip,
                         testing::Values(ClipCase{pfDevice, 32}, ClipCase{pf1bit, 32},
                                         ClipCase{pf4bit, 32}, ClipCase{pf8bit, 32},
                                         ClipCase{pf15bit, 32}, ClipCase{pf16bit, 32},
                                         ClipCase{pf24bit, 32}, ClipCase{pf32bit, 32},
                                         ClipCase{pf24bit, 16}, ClipCase{pf8bit, 8},
                                         ClipCase{pfDevice, 16}, ClipCase{pf1bit, 8}),
                         [](const auto& info) {
                             return std::string(PixelFormatName(info.param.format)) + "_on" +
                                    std::to_string(info.param.screenBits);
                         });

// An empty clipboard gives false and leaves the bitmap as it was; an empty bitmap throws and puts
// nothing on the clipboard.
TEST(Clipboard, EmptyClipboardAndEmptyBitmap) {
    THeadlessPlatform platform(Small(32));
    TBitmap bitmap;
    bitmap.SetSize(2, 2);
    EXPECT_FALSE(AssignBitmapFromClipboard(bitmap));
    EXPECT_EQ(bitmap.Width(), 2) << "unchanged";
    TBitmap empty;
    EXPECT_EQ(kvtest::MessageOf([&] { CopyBitmapToClipboard(empty); }), "Bitmap is empty");
    EXPECT_EQ(platform.Clipboard.SetCount(), 0);
}

// Pictures other programs put on the clipboard are outside input: every size
// in them is checked against the block before a byte is read.
TEST(Clipboard, MalformedPicturesAreRefused) {
    THeadlessPlatform platform(Small(32));
    // Builds a header whose size, depth, compression and colour count the test sets, copied out as
    // bytes.
    auto header = [](int32_t w, int32_t h, uint16_t bits, uint32_t compression = BI_RGB,
                     uint32_t used = 0) {
        BITMAPINFOHEADER info;
        info.biWidth = w;
        info.biHeight = h;
        info.biBitCount = bits;
        info.biCompression = compression;
        info.biClrUsed = used;
        std::vector<uint8_t> bytes(sizeof info);
        std::memcpy(bytes.data(), &info, sizeof info);
        return bytes;
    };
    // Appends zeroed bytes for the colour table, masks and rows a case needs.
    auto with = [](std::vector<uint8_t> bytes, size_t extra) {
        bytes.resize(bytes.size() + extra);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> dib;
    };
    // Worked sizes: 4 by 4 at 24 bits needs four 12-byte rows, 48 bytes, but gets 36; 8 bits with
    // no colour count needs a 1024-byte table; 4 bits holds at most 16 colours, not 17; 0x40000000
    // pixels of 4 bytes make a row of 2^32 bytes.
    const Case cases[] = {
        {"shorter than a header", std::vector<uint8_t>(20)},
        {"rows missing", with(header(4, 4, 24), 12 * 3)},
        {"colour table missing", with(header(4, 1, 8), 4)},
        {"more colours than the depth has", with(header(4, 1, 4, BI_RGB, 17), 17 * 4 + 4)},
        {"zero width", with(header(0, 1, 24), 4)},
        {"height INT32_MIN", with(header(1, INT32_MIN, 24), 4)},
        {"unknown depth", with(header(1, 1, 7), 4)},
        {"compressed", with(header(1, 1, 8, 1 /* RLE8 */), 1024 + 4)},
        {"masks missing", with(header(2, 1, 16, BI_BITFIELDS), 4)},
        {"32-bit masks in another order",
         [&] {
             // The masks are written at offset 40, right after the header, red first, with red in
             // the lowest byte.
             auto dib = with(header(1, 1, 32, BI_BITFIELDS), 12 + 4);
             const uint32_t masks[3] = {0xFF, 0xFF00, 0xFF0000};
             std::memcpy(dib.data() + 40, masks, 12);
             return dib;
         }()},
        {"16-bit masks of no known layout",
         [&] {
             auto dib = with(header(2, 1, 16, BI_BITFIELDS), 12 + 4);
             const uint32_t masks[3] = {0xF000, 0x0F00, 0x00F0};
             std::memcpy(dib.data() + 40, masks, 12);
             return dib;
         }()},
        {"rows past 32 bits", with(header(0x40000000, 2, 32), 16)},
    };
    // Each block goes on the clipboard directly, as another program's data would, bypassing
    // CopyBitmapToClipboard.
    for (const auto& c : cases) {
        HGLOBAL block = GlobalAlloc(GHND, c.dib.size());
        std::memcpy(GlobalLock(block), c.dib.data(), c.dib.size());
        GlobalUnlock(block);
        ASSERT_TRUE(platform.Clipboard.Open());
        platform.Clipboard.SetDib(block);
        platform.Clipboard.Close();
        TBitmap bitmap;
        const std::string message = kvtest::MessageOf([&] { AssignBitmapFromClipboard(bitmap); });
        // Either message passes; what matters is the throw, an empty bitmap and a closed clipboard
        // afterwards.
        EXPECT_TRUE(message == "Bitmap image is not valid" || message == "Invalid bitmap size")
            << c.what << ": " << message;
        EXPECT_TRUE(bitmap.Empty()) << c.what;
        EXPECT_FALSE(platform.Clipboard.IsOpen()) << c.what;
    }
    // A top-down picture with a longer header reads the right way up.
    std::vector<uint8_t> dib = header(1, -2, 24);
    dib[0] = 52; // a 52-byte header: 12 bytes of masks the reader skips
    // A negative height means top-down, so the first of the two rows, at offset 52, is the top;
    // each row is one BGR pixel padded from 3 to 4 bytes.
    dib.resize(52 + 8);
    dib[52 + 2] = 200; // top pixel red
    dib[56 + 0] = 100; // bottom pixel blue
    TBitmap bitmap;
    // Unpacked straight from the bytes, without the clipboard.
    UnpackDibToBitmap(dib.data(), dib.size(), bitmap);
    EXPECT_EQ(bitmap.GetPixelColor(0, 0), RGB(200, 0, 0));
    EXPECT_EQ(bitmap.GetPixelColor(0, 1), RGB(0, 0, 100));
}

// ---- Scripted dialogs, message loop, window host

TEST(ScriptedDialogs, ReportAnswersLeftOverAndDialogsWithoutOne) {
    // Shown counts seven dialogs: three message boxes, including the one that threw, the message,
    // the error and both save dialogs.
    THeadlessPlatform platform;
    platform.Dialogs.AnswerMessageBox(IDYES);
    platform.Dialogs.AnswerSaveDialog("/x/a.png", 3);
    // The MB_YESNO box takes the queued IDYES; the MB_OK box below needs no answer and gets IDOK.
    EXPECT_EQ(platform.Dialogs.MessageBox("Q?", "Information", MB_YESNO), IDYES);
    EXPECT_EQ(platform.Dialogs.MessageBox("Note", "Information", MB_OK), IDOK);
    EXPECT_THROW(platform.Dialogs.MessageBox("Again?", "Information", MB_YESNO), EUnscriptedDialog);
    platform.Dialogs.ShowMessage("hello");
    platform.Dialogs.ShowError("broken");
    EXPECT_EQ(platform.Dialogs.Errors(), std::vector<std::string>{"broken"});
    // Read before the save dialog runs, so its answer still counts as unused here.
    EXPECT_EQ(platform.Dialogs.UnusedAnswers(),
              (std::vector<std::string>{"message box without a scripted answer: Again?",
                                        "unused save dialog answer \"/x/a.png\""}));
    const TSaveDialogResult answer = platform.Dialogs.RunSaveDialog({});
    EXPECT_TRUE(answer.Accepted);
    EXPECT_EQ(answer.FilterIndex, 3);
    EXPECT_THROW(platform.Dialogs.RunSaveDialog({}), EUnscriptedDialog);
    EXPECT_EQ(platform.Dialogs.Shown().size(), 7u);
    EXPECT_EQ(platform.Dialogs.Shown()[0].MainWindowVisible, true);
    EXPECT_EQ(platform.Problems().size(), 2u);
}

// A second thread posts three messages and quits; all three arrive in posting order, and
// GetMessage returns false after them.
TEST(HeadlessMessageLoop, DeliversPostedMessagesInOrderAcrossThreads) {
    THeadlessMessageLoop loop;
    std::vector<uint32_t> handled;
    // The window's callback records each dispatched message number.
    TWindow window{[&](const MSG& msg) { handled.push_back(msg.message); }};
    std::thread poster([&] {
        for (uint32_t m = 1; m <= 3; ++m)
            loop.PostMessage(&window, WM_USER + m, m, 0);
        loop.Quit();
    });
    MSG msg;
    while (loop.GetMessage(msg))
        loop.DispatchMessage(msg);
    poster.join();
    EXPECT_EQ(handled, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
    EXPECT_FALSE(loop.PeekMessage(msg));
    // Idle time runs the toolkit's stand-in, which may post in its turn.
    loop.SetIdleHandler([&] { loop.PostMessage(&window, WM_USER + 9, 0, 0); });
    // The queue is empty, so GetMessage runs the idle handler and then returns what it posted.
    ASSERT_TRUE(loop.GetMessage(msg));
    EXPECT_EQ(msg.message, WM_USER + 9u);
    loop.SetIdleHandler({});
    // With no idle handler and a 1 ms limit, an empty queue makes GetMessage throw instead of
    // waiting on.
    loop.SetWaitLimit(std::chrono::milliseconds(1));
    EXPECT_THROW(loop.GetMessage(msg), std::runtime_error);
}

TEST(HeadlessMessageLoop, SleepIsRecordedThroughThePlatform) {
    THeadlessPlatform platform;
    // Sleep(500) is recorded both in the loop's list and in the platform log.
    Sleep(500);
    EXPECT_EQ(platform.MessageLoop.Sleeps(), std::vector<uint32_t>{500});
    EXPECT_EQ(platform.Log.Entries(), std::vector<std::string>{"sleep 500"});
}

// Records each call it gets; on mouse-up it closes the overlay through the host backend, so events
// later in a script are left over.
class TClosingHandler final : public IOverlayHandler {
public:
    std::vector<std::string> seen;
    void FormShow() override { seen.push_back("show"); }
    void FormPaint() override { seen.push_back("paint"); }
    void FormMouseDown(TMouseButton, int32_t x, int32_t) override {
        seen.push_back("down " + std::to_string(x));
    }
    void FormMouseMove(int32_t x, int32_t) override { seen.push_back("move " + std::to_string(x)); }
    void FormMouseUp() override {
        seen.push_back("up");
        WindowHostBackend().CloseOverlay();
    }
    void FormKeyDown(uint16_t key) override { seen.push_back("key " + std::to_string(key)); }
};

TEST(HeadlessWindowHost, ReplaysScriptsAndReportsWhatWentAmiss) {
    THeadlessPlatform platform(Small(32));
    TClosingHandler handler;
    // Three scripts queue in order: each ShowOverlayModal takes the next, and the empty third is
    // never taken.
    platform.WindowHost.ScriptOverlay(
        {Press(1, 2), PressKey(VK_ESCAPE), MoveTo(3, 4), Release(5, 6), MoveTo(7, 8)});
    platform.WindowHost.ScriptOverlay({Press(1, 1)});
    platform.WindowHost.ScriptOverlay({});
    platform.WindowHost.ShowOverlayModal(handler);
    // The first script closes at Release, so MoveTo(7, 8) is left over; the handler logs only x,
    // and VK_ESCAPE is 27.
    EXPECT_EQ(handler.seen,
              (std::vector<std::string>{"show", "paint", "down 1", "key 27", "move 3", "up"}));
    // The second script, a single press, ends with the overlay open, giving the second problem;
    // the third is reported unused.
    platform.WindowHost.ShowOverlayModal(handler);
    EXPECT_FALSE(platform.WindowHost.OverlayOpen());
    EXPECT_EQ(platform.WindowHost.OverlaySurface().Width(), 40);
    EXPECT_EQ(platform.WindowHost.Problems(),
              (std::vector<std::string>{"1 mouse events left after the overlay closed",
                                        "the mouse script ended with the overlay still open",
                                        "unused mouse script"}));
    // The main window's visibility and closing can be read back through the host.
    platform.WindowHost.HideMainWindow();
    EXPECT_FALSE(platform.WindowHost.MainWindowVisible());
    platform.WindowHost.ShowMainWindow();
    platform.WindowHost.CloseMainWindow();
    EXPECT_TRUE(platform.WindowHost.Closed());
}

} // namespace

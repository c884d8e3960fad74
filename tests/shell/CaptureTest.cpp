// The snapshot commands against a virtual screen: the area selection with its
// scripted mouse, the full-screen grab, and what the window does meanwhile.
#include "ShellFixture.h"
#include "support/Decoders.h"

#include "platform/core/Clipboard.h"
#include "shell/ScanForm.h"
#include "shell/ScreenGrabber.h"

#include <algorithm>
#include <cstring>

namespace {

using kv::TForm1;
using plat::IDNO;
using plat::IDYES;
using plat::TMouseButton;
using plat::headless::MoveTo;
using plat::headless::Press;
using plat::headless::PressKey;
using plat::headless::Release;

using AreaCapture = kvtest::ShellTest;

struct DragCase {
    const char* label;
    std::vector<plat::headless::TMouseEvent> script;
};

class AreaDrag : public kvtest::ShellTest, public ::testing::WithParamInterface<DragCase> {};

// The (10, 20)–(110, 70) selection gives 100 × 50 pixels whose (0, 0) is the
// screen's (10, 20), whichever way it was dragged; the release point is not
// used, only the last move.
TEST_P(AreaDrag, CropsExactlyTheSelectedPixels) {
    RandomScreen(17);
    const plat::headless::TVirtualScreen& screen = platform->Screen;
    const std::vector<uint8_t> before = kvtest::RgbOf(screen, plat::Rect(0, 0, 200, 120));
    platform->WindowHost.ScriptOverlay(GetParam().script);
    // While the button is held the frame shows on the screen.
    bool frameSeen = false;
    platform->WindowHost.SetAfterEvent([&](size_t) {
        if (form->Form2->Dragging && form->Form2->StartX != form->Form2->EndX)
            frameSeen = frameSeen || kvtest::RgbOf(screen, plat::Rect(0, 0, 200, 120)) != before;
    });
    Dialogs().AnswerMessageBox(IDNO);
    form->Run(&TForm1::AeraScreenshot1Click);

    EXPECT_TRUE(frameSeen);
    EXPECT_EQ(kvtest::RgbOf(screen, plat::Rect(0, 0, 200, 120)), before)
        << "every frame was drawn twice, so none is left";
    const plat::TBitmap& result = *form->ResultImage;
    ASSERT_EQ(result.Width(), 100);
    ASSERT_EQ(result.Height(), 50);
    EXPECT_EQ(result.GetPixelColor(0, 0), screen.Pixel(10, 20));
    EXPECT_EQ(kvtest::RgbOf(result), kvtest::RgbOf(screen, plat::Rect(10, 20, 110, 70)));
    // The overlay showed the frozen screen 1:1.
    EXPECT_EQ(kvtest::RgbOf(platform->WindowHost.OverlaySurface()),
              kvtest::RgbOf(screen, plat::Rect(0, 0, 1920, 1080)));
    // "No" at the prompt: the crop is on the clipboard.
    plat::TBitmap pasted;
    ASSERT_TRUE(plat::AssignBitmapFromClipboard(pasted));
    EXPECT_EQ(kvtest::RgbOf(pasted), kvtest::RgbOf(result));
}

INSTANTIATE_TEST_SUITE_P(
    Directions, AreaDrag,
    ::testing::Values(
        DragCase{"TopLeftToBottomRight",
                 {Press(10, 20), MoveTo(40, 30), MoveTo(110, 70), Release(110, 70)}},
        DragCase{"BottomRightToTopLeft",
                 {Press(110, 70), MoveTo(60, 90), MoveTo(10, 20), Release(10, 20)}},
        DragCase{"BottomLeftToTopRight", {Press(10, 70), MoveTo(110, 20), Release(110, 20)}},
        DragCase{"ReleasedFurtherOn", {Press(10, 20), MoveTo(110, 70), Release(130, 95)}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(AreaCapture, HidesThenShowsTheWindowBeforeThePrompt) {
    platform->WindowHost.ScriptOverlay({Press(10, 20), MoveTo(110, 70), Release(110, 70)});
    Dialogs().AnswerMessageBox(IDNO);
    form->Run(&TForm1::AeraScreenshot1Click);
    EXPECT_EQ(platform->Log.Entries(),
              (std::vector<std::string>{"hide main window", "sleep 500", "overlay shown",
                                        "overlay closed", "show main window",
                                        "message box: Save to file (YES) or Clipboard (NO)",
                                        "clipboard: picture"}));
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(Dialogs().Shown()[0].Caption, "Information");
    EXPECT_EQ(Dialogs().Shown()[0].Flags, plat::MB_YESNO | plat::MB_ICONINFORMATION);
    EXPECT_TRUE(Dialogs().Shown()[0].MainWindowVisible);
}

// A click without moving selects nothing: the result stays as it was (empty
// here), and the prompt still comes.
TEST_F(AreaCapture, ClickWithoutMovingKeepsTheResult) {
    RandomScreen(3);
    platform->WindowHost.ScriptOverlay({Press(50, 60), Release(50, 60)});
    platform->WindowHost.ScriptOverlay({Press(50, 60), MoveTo(50, 90), Release(50, 90)});
    Dialogs().AnswerMessageBox(IDNO);
    Dialogs().AnswerMessageBox(IDYES);
    form->Run(&TForm1::AeraScreenshot1Click);
    form->Run(&TForm1::AeraScreenshot1Click); // same column: nothing either
    EXPECT_TRUE(form->ResultImage->Empty());
    const auto& shown = Dialogs().Shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1].Text, "Nothing in the Clipboard!");
    EXPECT_EQ(shown[3].Text, "Nothing found to save!");
}

struct CancelCase {
    const char* label;
    std::vector<plat::headless::TMouseEvent> script;
};

class AreaCancel : public kvtest::ShellTest, public ::testing::WithParamInterface<CancelCase> {};

// Escape or the right button leaves the selection: the command ends there,
// with no prompt, the result and the clipboard as they were, no frame left
// on the screen and the window back.
TEST_P(AreaCancel, EndsTheCommandWithoutAPromptOrAChange) {
    RandomScreen(1);
    platform->WindowHost.ScriptOverlay({Press(10, 20), MoveTo(110, 70), Release(110, 70)});
    Dialogs().AnswerMessageBox(IDNO);
    form->Run(&TForm1::AeraScreenshot1Click);
    const std::vector<uint8_t> kept = kvtest::RgbOf(*form->ResultImage);
    ASSERT_EQ(kept.size(), size_t(100 * 50 * 3));

    RandomScreen(2); // the screen changes before the next selection
    const std::vector<uint8_t> screen = kvtest::RgbOf(platform->Screen, plat::Rect(0, 0, 800, 600));
    platform->Log.Clear();
    const size_t dialogsBefore = Dialogs().Shown().size();
    platform->WindowHost.ScriptOverlay(GetParam().script);
    form->Run(&TForm1::AeraScreenshot1Click);

    EXPECT_TRUE(form->Form2->Cancelled);
    EXPECT_FALSE(form->Form2->Dragging);
    EXPECT_EQ(Dialogs().Shown().size(), dialogsBefore) << "no prompt, no error";
    EXPECT_EQ(platform->Log.Entries(),
              (std::vector<std::string>{"hide main window", "sleep 500", "overlay shown",
                                        "overlay closed", "show main window"}));
    EXPECT_EQ(kvtest::RgbOf(*form->ResultImage), kept);
    plat::TBitmap pasted;
    ASSERT_TRUE(plat::AssignBitmapFromClipboard(pasted));
    EXPECT_EQ(kvtest::RgbOf(pasted), kept);
    EXPECT_EQ(kvtest::RgbOf(platform->Screen, plat::Rect(0, 0, 800, 600)), screen)
        << "a frame drawn before the way out is erased";
    EXPECT_TRUE(platform->WindowHost.MainWindowVisible());

    // The next selection works as ever.
    platform->WindowHost.ScriptOverlay({Press(30, 40), MoveTo(90, 80), Release(90, 80)});
    Dialogs().AnswerMessageBox(IDNO);
    form->Run(&TForm1::AeraScreenshot1Click);
    EXPECT_FALSE(form->Form2->Cancelled);
    EXPECT_EQ(kvtest::RgbOf(*form->ResultImage),
              kvtest::RgbOf(platform->Screen, plat::Rect(30, 40, 90, 80)));
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, AreaCancel,
    ::testing::Values(CancelCase{"EscapeAtOnce", {PressKey(plat::VK_ESCAPE)}},
                      CancelCase{"EscapeWhileDragging",
                                 {Press(500, 400), MoveTo(600, 500), PressKey(plat::VK_ESCAPE)}},
                      CancelCase{"RightClick", {Press(300, 300, TMouseButton::Right)}},
                      CancelCase{"RightPressWhileDragging",
                                 {Press(500, 400), MoveTo(600, 500),
                                  Press(600, 500, TMouseButton::Right)}}),
    [](const auto& info) { return std::string(info.param.label); });

// Other keys do nothing: the selection goes on to its prompt.
TEST_F(AreaCapture, OtherKeysLeaveTheSelectionGoing) {
    RandomScreen(4);
    platform->WindowHost.ScriptOverlay(
        {Press(10, 20), PressKey('A'), MoveTo(110, 70), PressKey(0x0D), Release(110, 70)});
    Dialogs().AnswerMessageBox(IDNO);
    form->Run(&TForm1::AeraScreenshot1Click);
    EXPECT_FALSE(form->Form2->Cancelled);
    EXPECT_EQ(kvtest::RgbOf(*form->ResultImage),
              kvtest::RgbOf(platform->Screen, plat::Rect(10, 20, 110, 70)));
}

using FullScreen = kvtest::ShellTest;

// The window and its taskbar entry stay hidden through the prompt and the
// save dialog, and come back afterwards.
TEST_F(FullScreen, WindowStaysHiddenUntilTheSaveIsDone) {
    plat::TScreenDescription d;
    d.Width = 640;
    d.Height = 400;
    Start(d);
    RandomScreen(9);
    Dialogs().AnswerMessageBox(IDYES);
    Dialogs().AnswerSaveDialog(dir.File("screen.png"), 3);
    form->Run(&TForm1::Fullscreen1Click);
    EXPECT_EQ(platform->Log.Entries(),
              (std::vector<std::string>{"hide main window", "sleep 500",
                                        "message box: Save to file (YES) or Clipboard (NO)",
                                        "save dialog", "show main window"}));
    for (const auto& shown : Dialogs().Shown())
        EXPECT_FALSE(shown.MainWindowVisible);
    EXPECT_TRUE(platform->WindowHost.MainWindowVisible());
    const auto png = kvtest::DecodePng(dir.File("screen.png"));
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.rgb, kvtest::RgbOf(platform->Screen, plat::Rect(0, 0, 640, 400)));
}

// A failure inside the capture is an error box; the window comes back.
TEST_F(FullScreen, AFailedSaveStillBringsTheWindowBack) {
    Dialogs().AnswerMessageBox(IDYES);
    Dialogs().AnswerSaveDialog(dir.File("no/such/folder/screen.png"), 3);
    form->Run(&TForm1::Fullscreen1Click);
    ASSERT_EQ(Dialogs().Errors().size(), 1u);
    EXPECT_TRUE(platform->WindowHost.MainWindowVisible());
    const auto& log = platform->Log.Entries();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "show main window");
    EXPECT_EQ(log.back().rfind("error: ", 0), 0u) << log.back();
}

struct DepthCase {
    int bits;
};

class CaptureDepth : public kvtest::ShellTest, public ::testing::WithParamInterface<int> {};

std::vector<plat::TPaletteEntry> TestColormap() {
    std::vector<plat::TPaletteEntry> colormap;
    for (int i = 0; i < 256; ++i)
        colormap.push_back({uint8_t(i * 37), uint8_t(255 - i), uint8_t(i ^ 0x5A), 0});
    return colormap;
}

// CaptureScreen attaches 256 entries of the system palette: all black on a
// true-colour screen, the colormap on an 8-bit one; the pixels are the
// screen's, in its own format.
TEST_P(CaptureDepth, FullScreenCarriesTheSystemPalette) {
    plat::TScreenDescription d;
    d.Width = 320;
    d.Height = 200;
    d.BitsPerPixel = GetParam();
    if (d.BitsPerPixel == 8) d.Colormap = TestColormap();
    Start(d);
    RandomScreen(uint32_t(d.BitsPerPixel));
    Dialogs().AnswerMessageBox(IDNO);
    form->Run(&TForm1::Fullscreen1Click);
    const plat::TBitmap& result = *form->ResultImage;
    EXPECT_EQ(result.PixelFormat(), plat::pfDevice);
    EXPECT_EQ(result.BitsPerPixel(), d.BitsPerPixel);
    ASSERT_EQ(plat::GetPaletteEntryCount(result.Palette()), 256);
    std::vector<plat::TPaletteEntry> entries(256);
    plat::GetPaletteEntries(result.Palette(), 0, 256, entries.data());
    EXPECT_EQ(entries,
              d.BitsPerPixel == 8 ? TestColormap() : std::vector<plat::TPaletteEntry>(256));
    EXPECT_EQ(kvtest::RgbOf(result), kvtest::RgbOf(platform->Screen, plat::Rect(0, 0, 320, 200)));
    // The stored bits are the screen's own, index for index on 8 bits.
    for (int32_t y : {0, 77, 199})
        EXPECT_EQ(0, std::memcmp(result.ScanLine(y), platform->Screen.Pixels().ScanLine(y),
                                 size_t(320 * d.BitsPerPixel / 8)));
}

INSTANTIATE_TEST_SUITE_P(Depths, CaptureDepth, ::testing::Values(32, 16, 8),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

// The overlay's frame inverts index bits on an 8-bit screen, so erasing it
// restores every index exactly.
TEST_F(AreaCapture, FramesLeaveNoTraceOnAnEightBitScreen) {
    plat::TScreenDescription d;
    d.Width = 200;
    d.Height = 150;
    d.BitsPerPixel = 8;
    d.Colormap = TestColormap();
    Start(d);
    RandomScreen(8);
    const plat::TBitmap& pixels = platform->Screen.Pixels();
    std::vector<uint8_t> before;
    for (int32_t y = 0; y < 150; ++y)
        before.insert(before.end(), pixels.ScanLine(y), pixels.ScanLine(y) + 200);
    platform->WindowHost.ScriptOverlay(
        {Press(190, 140), MoveTo(150, 100), MoveTo(20, 30), MoveTo(5, 5), Release(5, 5)});
    Dialogs().AnswerMessageBox(IDNO);
    form->Run(&TForm1::AeraScreenshot1Click);
    std::vector<uint8_t> after;
    for (int32_t y = 0; y < 150; ++y)
        after.insert(after.end(), pixels.ScanLine(y), pixels.ScanLine(y) + 200);
    EXPECT_EQ(after, before);
    EXPECT_EQ(kvtest::RgbOf(*form->ResultImage),
              kvtest::RgbOf(platform->Screen, plat::Rect(5, 5, 190, 140)));
}

TEST(ScreenGrabber, FreezeCopiesTheWholeScreen) {
    plat::TScreenDescription d;
    d.Width = 64;
    d.Height = 48;
    plat::headless::THeadlessPlatform platform(d);
    platform.Screen.Show(*kvtest::RandomPicture(64, 48, 4));
    plat::TBitmap frozen;
    frozen.SetSize(64, 48);
    kv::FreezeScreen(platform.Screen, frozen);
    EXPECT_EQ(kvtest::RgbOf(frozen), kvtest::RgbOf(platform.Screen, plat::Rect(0, 0, 64, 48)));
    // A part of the screen off its edges is black; the rest is copied.
    const auto part = kv::CaptureScreen(platform.Screen, plat::Rect(60, 40, 70, 50));
    ASSERT_EQ(part->Width(), 10);
    EXPECT_EQ(part->GetPixelColor(3, 7), platform.Screen.Pixel(63, 47));
    EXPECT_EQ(part->GetPixelColor(4, 7), 0u);
}

// Each capture reads the screen it is given, not the installed one: a second
// screen of the same format, never installed, is the one copied, and its
// colormap is the palette attached. (The indices of a device bitmap on an
// 8-bit screen stand for the installed screen's colormap, so there only the
// palette is compared.)
TEST(ScreenGrabber, CapturesReadTheScreenTheyAreGiven) {
    for (int bits : {32, 16, 8}) {
        SCOPED_TRACE(bits);
        plat::TScreenDescription d;
        d.Width = 40;
        d.Height = 30;
        d.BitsPerPixel = bits;
        if (bits == 8) d.Colormap = TestColormap();
        plat::headless::THeadlessPlatform installed(d);
        installed.Screen.Show(*kvtest::RandomPicture(40, 30, 1));
        if (bits == 8) std::reverse(d.Colormap.begin(), d.Colormap.end());
        plat::headless::TVirtualScreen given(d);
        given.Show(*kvtest::RandomPicture(40, 30, 2));
        const plat::TRect whole = plat::Rect(0, 0, 40, 30);
        ASSERT_NE(kvtest::RgbOf(installed.Screen, whole), kvtest::RgbOf(given, whole));

        const auto full = kv::CaptureFullScreen(given);
        std::vector<plat::TPaletteEntry> entries(256);
        plat::GetPaletteEntries(full->Palette(), 0, 256, entries.data());
        EXPECT_EQ(entries, bits == 8 ? d.Colormap : std::vector<plat::TPaletteEntry>(256));
        if (bits == 8) continue;
        EXPECT_EQ(kvtest::RgbOf(*full), kvtest::RgbOf(given, whole));
        const auto area = kv::CaptureScreenArea(given, plat::Rect(5, 6, 25, 16));
        EXPECT_EQ(kvtest::RgbOf(*area), kvtest::RgbOf(given, plat::Rect(5, 6, 25, 16)));
        plat::TBitmap frozen;
        frozen.SetSize(40, 30);
        kv::FreezeScreen(given, frozen);
        EXPECT_EQ(kvtest::RgbOf(frozen), kvtest::RgbOf(given, whole));
    }
}

} // namespace

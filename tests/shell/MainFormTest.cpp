// The main window's texts, layout, start-up and command handling.
#include "ShellFixture.h"

#include "platform/core/Clipboard.h"
#include "platform/core/Exceptions.h"
#include "shell/MainFormLayout.h"
#include "shell/UserFolders.h"

#include <fstream>

namespace {

using kv::TForm1;

using MainWindow = kvtest::ShellTest;

// The About box is one MB_OK information dialog whose text uses "\n\r" (line feed, then carriage
// return) between its lines.
TEST_F(MainWindow, AboutShowsSevenLinesBrokenByLineFeedCarriageReturn) {
    form->Run(&TForm1::ToolbarButton973Click);
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    const auto& about = Dialogs().Shown()[0];
    EXPECT_EQ(about.Caption, "Information");
    EXPECT_EQ(about.Flags, plat::MB_OK | plat::MB_ICONINFORMATION);
    std::vector<std::string> lines;
    size_t start = 0;
    // Each match ends one line, and the search resumes two characters later, past both separator
    // characters. For "a\n\rb", at is 1, "a" is pushed and start becomes 3.
    for (size_t at; (at = about.Text.find("\n\r", start)) != std::string::npos; start = at + 2)
        lines.push_back(about.Text.substr(start, at - start));
    // The text after the last separator is pushed as well, so six separators give seven lines,
    // even when the last one is empty.
    lines.push_back(about.Text.substr(start));
    ASSERT_EQ(lines.size(), 7u) << about.Text;
    // A reversed "\r\n" pair would still split into seven lines, with stray characters at the
    // edges, so the order is checked on its own.
    EXPECT_EQ(about.Text.find("\r\n"), std::string::npos);
    EXPECT_EQ(lines[1], "With this program you can create a easy screenshot.");
    EXPECT_EQ(lines[2], "Supported formats: BMP,JPG,GIF,PNG and more.");
    EXPECT_EQ(lines[3],
              "If you have a Twain/WIA Scanner (Camera) then can you use can this Twainscan.");
    EXPECT_EQ(lines[4], "The internal TWAIN/WIA run from Windows 98 and higher only.");
    EXPECT_EQ(lines[5], "EMAIL:on my site");
    // rfind from position 0 returns 0 only when the line begins with "URL:http", so only the
    // prefix is compared.
    EXPECT_EQ(lines[6].rfind("URL:http", 0), 0u) << lines[6];
    // No line may keep a lone carriage return or line feed from a separator that was split
    // wrongly.
    for (const auto& line : lines)
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
}

TEST_F(MainWindow, CloseEndsTheProgram) {
    form->Run(&TForm1::ToolbarButton972Click);
    EXPECT_TRUE(platform->WindowHost.Closed());
}

TEST_F(MainWindow, StartUpMakesTheImagesAndRemovesAStaleReaderModule) {
    // Two modules are planted in the program folder, so the test can show that start-up deletes
    // the one by that name and leaves the other.
    std::filesystem::create_directories(dir.Path() / "program");
    std::ofstream(dir.File("program/TIFFRead.so")) << "stale";
    std::ofstream(dir.File("program/Other.so")) << "kept";
    Start({});
    EXPECT_FALSE(std::filesystem::exists(dir.File("program/TIFFRead.so")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("program/Other.so")));
    EXPECT_EQ(form->ScreenImage->Width(), 1920);
    EXPECT_EQ(form->ScreenImage->Height(), 1080);
    EXPECT_EQ(form->ScreenImage->PixelFormat(), plat::pfDevice);
    EXPECT_TRUE(form->ResultImage->Empty());
    EXPECT_TRUE(form->RememberedSource.empty());
    EXPECT_TRUE(form->CheckBox1Checked);
    ASSERT_NE(form->Form2, nullptr);
    EXPECT_FALSE(platform->WindowHost.OverlayOpen());
    // FormDestroy frees both images and resets their pointers to null, which the next two checks
    // rely on.
    form->FormDestroy();
    EXPECT_EQ(form->ResultImage, nullptr);
    EXPECT_EQ(form->ScreenImage, nullptr);
    form->FormCreate(); // for the fixture's own clean-up
}

// No manager library beside the test program nor on the library path: acquiring
// says so in the simple message dialog; selecting a source stops silently.
TEST_F(MainWindow, ScannerCommandsWithoutAManagerLibrary) {
    // A source is remembered first, so the test can see that the failed select command clears it.
    form->RememberedSource = "Scanner A";
    form->Run(&TForm1::Acquire1Click);
    form->Run(&TForm1::SelectTwainSource1Click);
    // Only Acquire reports the missing library; Select Twain Source fails without any dialog, so
    // exactly one is shown.
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(Dialogs().Shown()[0].Kind, plat::headless::TShownDialog::Message);
    EXPECT_EQ(Dialogs().Shown()[0].Text, "Error to load TWAIN_32.DLL");
    EXPECT_TRUE(form->RememberedSource.empty());
}

TEST_F(MainWindow, CopyPutsTheResultOnTheClipboardWithItsPalette) {
    auto picture = kvtest::RandomPicture(23, 11, 6);
    // An 8-bit result carries a palette, so the packed clipboard data must include its colour
    // table.
    picture->SetPixelFormat(plat::pf8bit);
    SetResult(std::move(picture));
    form->Run(&TForm1::CopyButtonClick);
    ASSERT_EQ(platform->Clipboard.SetCount(), 1);
    // The packed picture is the result's own device-independent form.
    int32_t infoSize = 0, imageSize = 0;
    // GetDIBSizes gives the size of the header plus palette and the size of the pixels. The pixel
    // bytes are written starting at offset infoSize of the same buffer.
    plat::GetDIBSizes(*form->ResultImage, infoSize, imageSize);
    std::vector<uint8_t> expected(size_t(infoSize + imageSize));
    plat::GetDIB(*form->ResultImage, form->ResultImage->Palette(), expected.data(),
                 expected.data() + infoSize);
    EXPECT_EQ(platform->Clipboard.DibBytes(), expected);
    plat::TBitmap pasted;
    ASSERT_TRUE(plat::AssignBitmapFromClipboard(pasted));
    // Pasting gives back a device-format bitmap with no palette, so only the RGB values can be
    // compared with the result.
    EXPECT_EQ(pasted.PixelFormat(), plat::pfDevice);
    EXPECT_EQ(pasted.Palette(), nullptr);
    EXPECT_EQ(kvtest::RgbOf(pasted), kvtest::RgbOf(*form->ResultImage));
    // The clipboard must be closed after the copy; if it stayed open, the next copy would fail the
    // way the following test provokes.
    EXPECT_FALSE(platform->Clipboard.IsOpen());
}

// The default exception handler: the message in the error box, the program
// goes on; a busy clipboard is such an error.
TEST_F(MainWindow, ErrorsOfACommandGoToTheErrorBox) {
    SetResult(kvtest::RandomPicture(3, 3, 1));
    // Holding the clipboard open from the test makes the first copy throw, and its message reaches
    // the error box.
    ASSERT_TRUE(platform->Clipboard.Open());
    form->Run(&TForm1::CopyButtonClick);
    platform->Clipboard.Close();
    EXPECT_EQ(Dialogs().Errors(), std::vector<std::string>{"Cannot open clipboard"});
    form->Run(&TForm1::CopyButtonClick);
    // The count is one after two copies, so the failed attempt set nothing.
    EXPECT_EQ(platform->Clipboard.SetCount(), 1);
}

TEST(MainFormLayout, CaptionSizeAndControlsAsDesigned) {
    const kv::TMainFormLayout& layout = kv::MainFormLayout();
    EXPECT_STREQ(layout.Caption, "Korvalet 1.38");
    EXPECT_STREQ(TForm1::Caption(), "Korvalet 1.38");
    EXPECT_EQ(layout.ClientWidth, 204);
    EXPECT_EQ(layout.ClientHeight, 110);
    EXPECT_EQ(layout.FontHeight, -11);
    EXPECT_EQ(layout.FontPoints, 8);
    EXPECT_TRUE(layout.Centered);
    EXPECT_TRUE(layout.ButtonFaceColour);
    struct Expected {
        const char* name;
        const char* caption;
        int32_t left, top, width, height;
        const char* menu;
        kv::TFormHandler click;
    };
    // Buttons that open a popup menu have no click handler of their own; the checkbox has neither
    // a menu nor a handler.
    const Expected controls[] = {
        {"ToolbarButton971", "Snapshot", 8, 16, 73, 22, "PopupMenu2", nullptr},
        {"ToolbarButton972", "Close", 112, 16, 57, 22, nullptr, &TForm1::ToolbarButton972Click},
        {"ToolbarButton973", "About", 112, 56, 57, 22, nullptr, &TForm1::ToolbarButton973Click},
        {"twainbutt", "Twain", 16, 56, 57, 22, "PopupMenu1", nullptr},
        {"CheckBox1", "Show SCAN USER Interface", 8, 88, 161, 17, nullptr, nullptr},
    };
    ASSERT_EQ(layout.ControlCount, 5);
    for (const auto& e : controls) {
        const kv::TControlLayout* c = layout.Control(e.name);
        ASSERT_NE(c, nullptr) << e.name;
        EXPECT_STREQ(c->Caption, e.caption);
        EXPECT_EQ((std::vector<int32_t>{c->Left, c->Top, c->Width, c->Height}),
                  (std::vector<int32_t>{e.left, e.top, e.width, e.height}))
            << e.name;
        // The null states are compared first, so EXPECT_STREQ only runs when both menus are named.
        EXPECT_EQ(c->Menu == nullptr, e.menu == nullptr) << e.name;
        if (e.menu) {
            EXPECT_STREQ(c->Menu, e.menu);
        }
        // Handlers are member-function pointers, so they are compared with == rather than printed.
        EXPECT_TRUE(c->Click == e.click) << e.name;
    }
    EXPECT_TRUE(layout.Control("CheckBox1")->Checked);
    EXPECT_EQ(layout.Control("ToolbarButton971")->Kind, kv::TControlKind::DropDownToolButton);

    struct Item {
        const char* menu;
        const char* caption;
        kv::TFormHandler handler;
    };
    const Item items[] = {
        {"PopupMenu1", "Acquire", &TForm1::Acquire1Click},
        {"PopupMenu1", "Save scanresult new", &TForm1::Savescanresultnew1Click},
        {"PopupMenu1", "Select Twain Source", &TForm1::SelectTwainSource1Click},
        {"PopupMenu2", "Area Screenshot", &TForm1::AeraScreenshot1Click},
        {"PopupMenu2", "Full screen", &TForm1::Fullscreen1Click},
    };
    // One counter per menu holds the position of the next expected item, so the items are checked
    // in order.
    int seen[2] = {0, 0};
    for (const auto& item : items) {
        const kv::TMenuLayout* menu = layout.Menu(item.menu);
        ASSERT_NE(menu, nullptr);
        // "PopupMenu" has nine characters, so index 9 is the menu's digit: '1' selects slot 0, and
        // any other digit selects slot 1.
        const int m = item.menu[9] == '1' ? 0 : 1;
        // This keeps the counter inside the menu's items before they are indexed, so an extra
        // expected item fails instead of reading past the end.
        ASSERT_LT(seen[m], menu->ItemCount);
        const kv::TMenuItemLayout& got = menu->Items[seen[m]++];
        EXPECT_STREQ(got.Caption, item.caption);
        EXPECT_TRUE(got.Handler == item.handler) << item.caption;
    }
    // Reaching ItemCount exactly means neither menu has items beyond those listed.
    EXPECT_EQ(seen[0], layout.Menu("PopupMenu1")->ItemCount);
    EXPECT_EQ(seen[1], layout.Menu("PopupMenu2")->ItemCount);
}

// The Pictures folder as the desktop's user-dirs.dirs names it.
TEST(UserFolders, PicturesFolderFollowsTheUserDirsFile) {
    kvtest::TempDir home;
    const char* savedHome = std::getenv("HOME");
    // HOME is copied into a string before setenv, so its value can be restored at the end.
    const std::string saved = savedHome ? savedHome : "";
    ::setenv("HOME", home.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
    std::filesystem::create_directories(home.Path() / "config");
    auto userDirs = [&](const std::string& text) {
        std::ofstream(home.File("config/user-dirs.dirs")) << text;
    };
    // With no Pictures folder and no user-dirs file, the home folder itself is returned.
    EXPECT_EQ(kv::PicturesFolder(), home.Path().string()) << "nothing: the home folder";
    std::filesystem::create_directories(home.Path() / "Pictures");
    EXPECT_EQ(kv::PicturesFolder(), home.File("Pictures"));
    userDirs("# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    // A configured folder that does not exist falls back to the plain Pictures folder, which
    // exists.
    EXPECT_EQ(kv::PicturesFolder(), home.File("Pictures")) << "configured but missing";
    std::filesystem::create_directories(home.Path() / "Bilder");
    EXPECT_EQ(kv::PicturesFolder(), home.File("Bilder"));
    // An absolute path in the file is used as written, once the folder exists.
    userDirs("XDG_PICTURES_DIR=\"" + home.File("abs") + "\"\n");
    std::filesystem::create_directories(home.Path() / "abs");
    EXPECT_EQ(kv::PicturesFolder(), home.File("abs"));
    // Only "$HOME/..." and absolute paths count, as the desktop writes them.
    userDirs("XDG_PICTURES_DIR=\"Bilder\"\nXDG_PICTURES_DIRX=\"$HOME/abs\"\n");
    // Neither the relative value nor the key with the trailing X is accepted, so the Pictures
    // fallback applies.
    EXPECT_EQ(kv::PicturesFolder(), home.File("Pictures"));
    ::unsetenv("XDG_CONFIG_HOME");
    // The original HOME is restored, or removed if there was none, so later tests see the
    // environment unchanged.
    if (savedHome)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
}

} // namespace

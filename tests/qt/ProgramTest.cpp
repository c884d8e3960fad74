// The real program under private Xvfb servers: the window driven by xdotool
// as a user drives it, the clipboard read back by xclip, and files and
// clipboard pictures decoded by ImageMagick (and poppler for PDF).
#include "RootPicture.h"
#include "WindowManager.h"
#include "XvfbServer.h"

#include "support/ImageMagick.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kvtest::RunCommand;
using kvtest::WaitUntil;
using namespace std::chrono_literals;

// The program running in the background, stopped by its process id.
class TProgram {
public:
    TProgram(const kvtest::TempDir& home, const std::vector<std::string>& args = {},
             const std::vector<std::pair<std::string, std::string>>& environment = {},
             bool asOrdinaryUser = false) {
        pid_ = fork();
        if (pid_ == 0) {
            // Root writes through any folder's permissions; a user does not.
            if (asOrdinaryUser && geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(126);
            // Qt keeps dialog history under the home folder: the test's own.
            setenv("HOME", home.Path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", home.Path().c_str(), 1);
            unsetenv("QT_QPA_PLATFORM");
            unsetenv("QT_SCALE_FACTOR");
            for (const auto& [name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(KORVALET_BINARY)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(KORVALET_BINARY, argv.data());
            _exit(127);
        }
    }
    ~TProgram() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status once the program ended by itself within the time; -1 otherwise.
    int WaitForExit(int seconds) {
        int status = 0;
        if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                       std::chrono::seconds(seconds)))
            return -1;
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Milliseconds from start until the program has ended (with status 0 in
    // *status), polled closely; -1 when it still runs after seconds.
    int64_t MillisecondsUntilExit(std::chrono::steady_clock::time_point start, int seconds,
                                  int* status) {
        int raw = 0;
        std::chrono::steady_clock::time_point now;
        const auto left = start + std::chrono::seconds(seconds) - std::chrono::steady_clock::now();
        if (!WaitUntil(
                [&] {
                    now = std::chrono::steady_clock::now();
                    return waitpid(pid_, &raw, WNOHANG) == pid_;
                },
                std::chrono::duration_cast<std::chrono::milliseconds>(left), 2ms))
            return -1;
        exited_ = true;
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

std::string Xdo(const std::string& args) {
    return RunCommand("xdotool " + args + " 2>/dev/null");
}

// The ids of the visible windows that xdotool's search finds with these
// options, one a line. A window that closes while xdotool looks at it stops
// the search with an X error and nothing found; it then looks again.
std::string VisibleWindows(const std::string& options) {
    std::string out;
    for (int attempt = 0; attempt < 20; ++attempt) {
        out = RunCommand("xdotool search --onlyvisible " + options + " 2>&1");
        if (out.find("X Error") == std::string::npos) return out;
    }
    return "";
}

std::string WithTitle(const std::string& title) {
    return "--name '^" + title + "$'";
}

// The ids of the visible windows with exactly this title, one a line.
std::vector<std::string> WindowsTitled(const std::string& title) {
    std::vector<std::string> ids;
    std::istringstream lines(VisibleWindows(WithTitle(title)));
    for (std::string id; std::getline(lines, id);)
        if (!id.empty()) ids.push_back(id);
    return ids;
}

// The id of a visible window with exactly this title, other than those in
// except; empty when none comes before the deadline.
std::string WaitForWindow(const std::string& title, const std::vector<std::string>& except = {}) {
    std::string found;
    WaitUntil([&] {
        for (const std::string& id : WindowsTitled(title))
            if (std::find(except.begin(), except.end(), id) == except.end()) {
                found = id;
                return true;
            }
        return false;
    });
    return found;
}

// Whether the window with this id comes to hold the keyboard focus: keys sent
// before a new box has it go to the window under it.
bool WaitForFocus(const std::string& id) {
    return WaitUntil([&] {
        std::string focused = RunCommand("xdotool getwindowfocus 2>/dev/null");
        focused.erase(focused.find_last_not_of("\n") + 1);
        return focused == id;
    });
}

// The visible window with this title, once it holds the keyboard focus;
// empty when it does not come or never takes the focus.
std::string WaitForFocusedWindow(const std::string& title,
                                 const std::vector<std::string>& except = {}) {
    const std::string id = WaitForWindow(title, except);
    return !id.empty() && WaitForFocus(id) ? id : "";
}

bool WaitUntilGone(const std::string& title) {
    return WaitUntil([&] { return VisibleWindows(WithTitle(title)).empty(); });
}

struct TGeometry {
    int X = 0, Y = 0, Width = 0, Height = 0;
};
TGeometry GeometryOf(const std::string& window) {
    TGeometry g;
    std::istringstream shell(Xdo("getwindowgeometry --shell " + window));
    std::string line;
    while (std::getline(shell, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const int value = std::atoi(line.c_str() + eq + 1);
        const std::string key = line.substr(0, eq);
        if (key == "X") g.X = value;
        if (key == "Y") g.Y = value;
        if (key == "WIDTH") g.Width = value;
        if (key == "HEIGHT") g.Height = value;
    }
    return g;
}

const char* const MainTitle = "Korvalet 1.38";

// Clicks a point of the main window's client area.
void ClickInMain(const std::string& main, int x, int y) {
    Xdo("mousemove --sync --window " + main + " " + std::to_string(x) + " " + std::to_string(y));
    Xdo("click 1");
}

// How many of the program's windows are visible (menus included).
size_t ProgramWindows() {
    const std::string ids = VisibleWindows("--class '^korvalet$'");
    return size_t(std::count(ids.begin(), ids.end(), '\n'));
}

bool WaitForProgramWindows(size_t count) {
    return WaitUntil([&] { return ProgramWindows() >= count; });
}

// Whether the file comes to exist; the program writes a picture under another
// name and renames it when complete.
bool WaitForFile(const std::string& file) {
    return WaitUntil([&] { return std::filesystem::exists(file); });
}

// A dialog's geometry once Qt has given it its final size: the window holds
// the focus and two readings in a row agree.
TGeometry SettledGeometry(const std::string& id) {
    TGeometry last{-1, -1, -1, -1};
    if (!WaitForFocus(id)) return GeometryOf(id);
    TGeometry now;
    WaitUntil([&] {
        now = GeometryOf(id);
        const bool same = now.X == last.X && now.Y == last.Y && now.Width == last.Width &&
                          now.Height == last.Height;
        last = now;
        return same && now.Width > 0;
    });
    return now;
}

// "Snapshot" and one of its menu entries (0: Area Screenshot, 1: Full screen);
// scale: Qt's scale factor, by which the window's device pixels grow.
void ChooseSnapshot(int entry, int scale = 1) {
    const std::string main = WaitForWindow(MainTitle);
    ASSERT_FALSE(main.empty());
    const size_t before = ProgramWindows();
    ClickInMain(main, (8 + 30) * scale, (16 + 11) * scale);
    ASSERT_TRUE(WaitForProgramWindows(before + 1)); // the menu is up
    std::string keys = "key";
    for (int i = 0; i <= entry; ++i)
        keys += " Down";
    Xdo(keys + " Return");
}

// The prompt's answer: alt+y for Yes, alt+n for No.
void AnswerPrompt(const std::string& key) {
    ASSERT_FALSE(WaitForFocusedWindow("Information").empty());
    Xdo("key " + key);
    ASSERT_TRUE(WaitUntilGone("Information"));
}

// The clipboard's image/png as the reference decoder reads it.
std::vector<uint32_t> ClipboardPicture(const kvtest::TempDir& dir, int* w, int* h) {
    const std::string file = dir.File("clipboard.png");
    RunCommand("timeout 10 xclip -selection clipboard -o -t image/png > '" + file + "'");
    return kvtest::DecodeWithImageMagick(file, w, h);
}

// The same for the window, which takes the clipboard once its prompt has
// closed, a moment after the answer: until something is offered, it reads
// again.
std::vector<uint32_t> ClipboardPictureAfterPrompt(const kvtest::TempDir& dir, int* w, int* h) {
    const std::string file = dir.File("clipboard.png");
    WaitUntil([&] {
        int status = -1;
        RunCommand("timeout 10 xclip -selection clipboard -o -t image/png > '" + file +
                       "' 2>/dev/null",
                   &status);
        return status == 0 && std::filesystem::file_size(file) > 0;
    });
    return ClipboardPicture(dir, w, h);
}

// The mean difference per channel between a decoded picture and the screen's
// rectangle at (x, y), for lossy files.
double MeanError(const std::vector<uint32_t>& decoded, int w, int h,
                 const kvtest::TRootPicture& screen, int x, int y) {
    double error = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const uint32_t a = decoded[size_t(row) * w + col], b = screen.Color(x + col, y + row);
            for (int shift = 0; shift < 24; shift += 8)
                error += std::abs(int((a >> shift) & 255) - int((b >> shift) & 255));
        }
    return error / (w * h * 3);
}

// Pixels of a decoded picture that differ from the screen's rectangle at (x, y).
int Mismatches(const std::vector<uint32_t>& decoded, int w, int h,
               const kvtest::TRootPicture& screen, int x, int y) {
    int wrong = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            wrong += decoded[size_t(row) * w + col] != screen.Color(x + col, y + row);
    return wrong;
}

TEST(Program, MainWindowAsDesignedAboutAndClose) {
    kvtest::TXvfbServer server(640, 480, 24);
    kvtest::TempDir home;
    TProgram program(home);
    const std::string main = WaitForWindow(MainTitle);
    ASSERT_FALSE(main.empty());
    const TGeometry g = GeometryOf(main);
    EXPECT_EQ(g.Width, 204);
    EXPECT_EQ(g.Height, 110);
    // Centred (no window manager, so no frame moves it).
    EXPECT_EQ(g.X, (640 - 204) / 2);
    EXPECT_EQ(g.Y, (480 - 110) / 2);

    std::filesystem::create_directories(KORVALET_ARTEFACTS);
    const std::string shot = std::string(KORVALET_ARTEFACTS) + "/main-window.png";
    RunCommand("import -window root -crop 204x110+" + std::to_string(g.X) + "+" +
               std::to_string(g.Y) + " +repage '" + shot + "'");
    int w = 0, h = 0;
    const std::vector<uint32_t> window = kvtest::DecodeWithImageMagick(shot, &w, &h);
    ASSERT_EQ(w, 204);
    ASSERT_EQ(h, 110);
    // The button-face background fills the corners, which no control covers.
    EXPECT_EQ(window[0], window[size_t(109) * 204 + 203]);
    EXPECT_NE(window[0], 0u);

    // "About" at its place opens the information box; "Close" ends the program.
    ClickInMain(main, 112 + 28, 56 + 11);
    ASSERT_FALSE(WaitForWindow("Information").empty());
    Xdo("key Return");
    ASSERT_TRUE(WaitUntilGone("Information"));
    ClickInMain(main, 112 + 28, 16 + 11);
    EXPECT_EQ(program.WaitForExit(10), 0);
}

class FullScreenToClipboard : public testing::TestWithParam<int> {};

TEST_P(FullScreenToClipboard, ClipboardHoldsExactlyTheScreensPixels) {
    kvtest::TXvfbServer server(640, 480, GetParam());
    kvtest::TRootPicture picture(7u + GetParam());
    kvtest::TempDir home;
    TProgram program(home);
    ChooseSnapshot(1);
    AnswerPrompt("alt+n");
    ASSERT_FALSE(WaitForWindow(MainTitle).empty()); // back after the copy
    int w = 0, h = 0;
    const std::vector<uint32_t> clip = ClipboardPicture(home, &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    EXPECT_EQ(Mismatches(clip, w, h, picture, 0, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, FullScreenToClipboard, testing::Values(24, 16, 8),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Depth" + std::to_string(info.param);
                         });

struct TDrag {
    const char* Name;
    int FromX, FromY, ToX, ToY;
};

class AreaDrag : public testing::TestWithParam<TDrag> {};

TEST_P(AreaDrag, CropsExactlyTheDraggedRectangle) {
    kvtest::TXvfbServer server(640, 480, 24);
    kvtest::TRootPicture picture(99u);
    kvtest::TempDir home;
    TProgram program(home);
    ChooseSnapshot(0);
    ASSERT_FALSE(WaitForWindow("Korvalet area selection").empty());
    const TDrag& d = GetParam();
    const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
    Xdo("mousemove --sync " + at(d.FromX, d.FromY));
    Xdo("mousedown 1");
    Xdo("mousemove --sync " + at((d.FromX + d.ToX) / 2, (d.FromY + d.ToY) / 2));
    Xdo("mousemove --sync " + at(d.ToX, d.ToY));
    // What the user sees during the drag: the frozen screen with a frame, read
    // once the overlay has drawn the frame's top edge at the pointer's place.
    const int left = std::min(d.FromX, d.ToX), top = std::min(d.FromY, d.ToY);
    const int dw = std::abs(d.ToX - d.FromX), dh = std::abs(d.ToY - d.FromY);
    std::filesystem::create_directories(KORVALET_ARTEFACTS);
    const std::string during = std::string(KORVALET_ARTEFACTS) + "/area-drag-" + d.Name + ".png";
    int sw = 0, sh = 0, edge = 0;
    std::vector<uint32_t> seen;
    WaitUntil([&] {
        RunCommand("import -window root '" + during + "'");
        seen = kvtest::DecodeWithImageMagick(during, &sw, &sh);
        if (sw != 640) return false;
        edge = 0;
        for (int x = left; x < left + dw; ++x)
            edge += seen[size_t(top) * 640 + x] != picture.Color(x, top);
        return edge > dw / 3;
    });
    Xdo("mouseup 1");
    AnswerPrompt("alt+n");

    int w = 0, h = 0;
    const std::vector<uint32_t> clip = ClipboardPictureAfterPrompt(home, &w, &h);
    ASSERT_EQ(w, dw);
    ASSERT_EQ(h, dh);
    EXPECT_EQ(Mismatches(clip, w, h, picture, left, top), 0);

    // During the drag the overlay showed the frozen screen, the frame only
    // on the selection's edge.
    ASSERT_EQ(sw, 640);
    int inside = 0;
    for (int y = top + 2; y < top + h - 2; ++y)
        for (int x = left + 2; x < left + w - 2; ++x)
            inside += seen[size_t(y) * 640 + x] != picture.Color(x, y);
    EXPECT_EQ(inside, 0);
    EXPECT_GT(edge, w / 3); // dotted: every other pixel inverted
}

INSTANTIATE_TEST_SUITE_P(Directions, AreaDrag,
                         testing::Values(TDrag{"DownRight", 100, 50, 260, 170},
                                         TDrag{"UpLeft", 260, 170, 100, 50}),
                         [](const testing::TestParamInfo<TDrag>& info) {
                             return std::string(info.param.Name);
                         });

TEST(Program, SaveWithATypedNameAndAChosenEntryWritesThatFormat) {
    kvtest::TXvfbServer server(640, 480, 24);
    kvtest::TRootPicture picture(5u);
    kvtest::TempDir home;
    TProgram program(home);
    ChooseSnapshot(1);
    AnswerPrompt("alt+y");
    const std::string dialog = WaitForWindow("Save As");
    ASSERT_FALSE(dialog.empty());
    const TGeometry g = SettledGeometry(dialog);
    // The entry list at the dialog's foot; PNG's place depends on the plug-ins
    // beside the program, so the program's own list says where it is.
    const std::string entries = RunCommand(std::string(KORVALET_BINARY) + " --list-formats");
    const size_t png = entries.find("\tPortable Network Graphics");
    ASSERT_NE(png, std::string::npos) << entries;
    const int pngIndex = std::stoi(entries.substr(entries.rfind('\n', png) + 1));
    const size_t before = ProgramWindows();
    ClickInMain(dialog, g.Width / 2, g.Height - 24);
    ASSERT_TRUE(WaitForProgramWindows(before + 1)); // the list is open
    std::string keys = "key";
    for (int i = 1; i < pngIndex; ++i)
        keys += " Down";
    Xdo(keys + " Return");
    ClickInMain(dialog, g.Width / 2, g.Height - 54);
    Xdo("key ctrl+a");                              // in place of the proposed name
    const std::string typed = home.File("capture"); // no extension: the entry's is added
    Xdo("type --delay 5 '" + typed + "'");
    Xdo("key Return");
    ASSERT_TRUE(WaitUntilGone("Save As"));
    ASSERT_FALSE(WaitForWindow(MainTitle).empty());
    const std::string written = typed + ".png";
    ASSERT_TRUE(WaitForFile(written));
    EXPECT_EQ(RunCommand("head -c 4 '" + written + "' | tail -c 3"), "PNG");
    int w = 0, h = 0;
    const std::vector<uint32_t> decoded = kvtest::DecodeWithImageMagick(written, &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    EXPECT_EQ(Mismatches(decoded, w, h, picture, 0, 0), 0);
}

struct TFormatCase {
    const char* Extension;
    double MaxMeanError; // 0: lossless, every pixel exact
};

class CommandLineCapture : public testing::TestWithParam<TFormatCase> {};

TEST_P(CommandLineCapture, FullScreenDecodesBackToTheRootWindow) {
    kvtest::TXvfbServer server(320, 200, 24);
    kvtest::TRootPicture picture(11u);
    kvtest::TempDir dir;
    const std::string out = dir.File(std::string("shot.") + GetParam().Extension);
    int status = -1;
    RunCommand(std::string(KORVALET_BINARY) + " --full-screen '" + out + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    std::string readable = out; // the extension chose the writer: the name stays as given
    if (std::string(GetParam().Extension) == "pdf") {
        // The page's image, extracted as stored.
        RunCommand("pdfimages -png '" + out + "' '" + dir.File("page") + "'");
        readable = dir.File("page-000.png");
    }
    int w = 0, h = 0;
    const std::vector<uint32_t> decoded = kvtest::DecodeWithImageMagick(readable, &w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    if (GetParam().MaxMeanError == 0) {
        EXPECT_EQ(Mismatches(decoded, w, h, picture, 0, 0), 0);
        return;
    }
    EXPECT_LT(MeanError(decoded, w, h, picture, 0, 0), GetParam().MaxMeanError);
}

// (MNG is left out: its file is the PNG chunks behind the MNG signature,
// which no MNG reader accepts.) Random pixels are the hardest case for the lossy writers: the
// bounds only tell a picture of the screen from a wrong or shifted one (about 85 apart).
INSTANTIATE_TEST_SUITE_P(Formats, CommandLineCapture,
                         testing::Values(TFormatCase{"png", 0}, TFormatCase{"bmp", 0},
                                         TFormatCase{"pcx", 0}, TFormatCase{"tif", 0},
                                         TFormatCase{"pdf", 0}, TFormatCase{"gif", 60},
                                         TFormatCase{"jpg", 60}),
                         [](const testing::TestParamInfo<TFormatCase>& info) {
                             return std::string(info.param.Extension);
                         });

// A capture loads the plug-in modules only when its file needs one: a copy
// of the program whose folder also holds a module that must be refused says
// so when it scans them.
TEST(Program, CapturesLoadPlugInsOnlyForAModulesFormat) {
    kvtest::TXvfbServer server(320, 200, 24);
    kvtest::TRootPicture picture(13u);
    kvtest::TempDir folder;
    const std::filesystem::path built = std::filesystem::path(KORVALET_BINARY).parent_path();
    const std::string program = folder.File("korvalet");
    std::filesystem::copy_file(KORVALET_BINARY, program);
    std::filesystem::copy_file(built / "JasPerLib.so", folder.File("JasPerLib.so"));
    std::ofstream(folder.File("Loose.so")) << "not a module";
    std::filesystem::permissions(folder.File("Loose.so"), std::filesystem::perms::all);
    const std::string refused = "plug-in " + folder.File("Loose.so") + " skipped";

    int status = -1;
    std::string said = RunCommand(kvtest::Quote(program) + " --list-formats 2>&1", &status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(said.find(refused), std::string::npos) << said;
    EXPECT_NE(said.find("JPEG 2000"), std::string::npos) << said;

    for (const char* ext : {"png", "jpg", "tif", "gif"}) {
        SCOPED_TRACE(ext);
        const std::string out = folder.File(std::string("shot.") + ext);
        said = RunCommand(kvtest::Quote(program) + " --full-screen " + kvtest::Quote(out) + " 2>&1",
                          &status);
        ASSERT_EQ(status, 0) << said;
        EXPECT_EQ(said.find(refused), std::string::npos) << said;
        int w = 0, h = 0;
        kvtest::DecodeWithImageMagick(out, &w, &h);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 200);
    }

    // The module's own format: the modules are scanned and its writer saves.
    const std::string out = folder.File("shot.jp2");
    said = RunCommand(
        kvtest::Quote(program) + " --area 30,40,200,90 " + kvtest::Quote(out) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << said;
    EXPECT_NE(said.find(refused), std::string::npos) << said;
    int w = 0, h = 0;
    const std::vector<uint32_t> decoded = kvtest::DecodeWithImageMagick(out, &w, &h);
    ASSERT_EQ(w, 200);
    ASSERT_EQ(h, 90);
    EXPECT_LT(MeanError(decoded, w, h, picture, 30, 40), 60);
}

// An area to PNG, BMP, TIFF and JPEG: on a 32-bit screen from the server's
// own rows, on the others through a bitmap; the same rectangle either way
// (JPEG within its loss, as for the full screen below).
TEST(Program, AreaDecodesToTheRectangleAtEveryDepth) {
    for (const int depth : {24, 16}) {
        kvtest::TXvfbServer server(320, 200, depth);
        kvtest::TRootPicture picture(12u);
        for (const char* ext : {"png", "bmp", "tif", "jpg"}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + ", " + ext);
            kvtest::TempDir dir;
            const std::string out = dir.File(std::string("area.") + ext);
            int status = -1;
            RunCommand(std::string(KORVALET_BINARY) + " --area 30,40,200,90 '" + out + "' 2>&1",
                       &status);
            ASSERT_EQ(status, 0);
            int w = 0, h = 0;
            const std::vector<uint32_t> decoded = kvtest::DecodeWithImageMagick(out, &w, &h);
            ASSERT_EQ(w, 200);
            ASSERT_EQ(h, 90);
            if (std::string(ext) == "jpg")
                EXPECT_LT(MeanError(decoded, w, h, picture, 30, 40), 60);
            else
                EXPECT_EQ(Mismatches(decoded, w, h, picture, 30, 40), 0);
        }
    }
}

// On a colormapped (8-bit PseudoColor) screen the pixels are colormap
// indices: the command line's captures decode to the colours ImageMagick's
// own reading of the root window gives, whole screen and area, in writers
// that keep 8 bits and writers that widen them.
TEST(Program, ColormappedScreenCapturesDecodeToTheColoursImportReads) {
    kvtest::TXvfbServer server(160, 100, 8);
    kvtest::TRootPicture picture(14u);
    kvtest::TempDir dir;
    const std::string root = dir.File("root.png");
    int status = -1;
    RunCommand("import -window root '" + root + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    int rw = 0, rh = 0;
    const std::vector<uint32_t> seen = kvtest::DecodeWithImageMagick(root, &rw, &rh);
    ASSERT_EQ(rw, 160);
    ASSERT_EQ(rh, 100);
    // ImageMagick and the test's own record of the picture agree.
    ASSERT_EQ(Mismatches(seen, rw, rh, picture, 0, 0), 0);

    struct TCapture {
        std::string args;
        int x, y, w, h;
    };
    const TCapture captures[] = {{"--full-screen", 0, 0, 160, 100},
                                 {"--area 30,20,90,50", 30, 20, 90, 50}};
    for (const TCapture& capture : captures)
        for (const char* ext : {"png", "bmp", "tif", "gif", "pcx"}) {
            SCOPED_TRACE(capture.args + ", " + ext);
            const std::string out = dir.File(std::string("shot.") + ext);
            const std::string said = RunCommand(
                std::string(KORVALET_BINARY) + " " + capture.args + " '" + out + "' 2>&1", &status);
            ASSERT_EQ(status, 0) << said;
            int w = 0, h = 0;
            const std::vector<uint32_t> decoded = kvtest::DecodeWithImageMagick(out, &w, &h);
            ASSERT_EQ(w, capture.w);
            ASSERT_EQ(h, capture.h);
            int wrong = 0;
            for (int row = 0; row < h; ++row)
                for (int col = 0; col < w; ++col)
                    wrong += decoded[size_t(row) * w + col] !=
                             seen[size_t(capture.y + row) * rw + capture.x + col];
            EXPECT_EQ(wrong, 0);
        }
}

TEST(Program, ClipboardPictureOutlivesTheCommand) {
    kvtest::TXvfbServer server(320, 200, 24);
    kvtest::TRootPicture picture(3u);
    kvtest::TempDir dir;
    int status = -1;
    // Started in a folder of its own, which the server must not keep busy.
    const std::string output =
        RunCommand("cd " + kvtest::Quote(dir.Path().string()) + " && timeout 20 " +
                       std::string(KORVALET_BINARY) + " --full-screen --clipboard 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << output;
    int w = 0, h = 0;
    const std::vector<uint32_t> clip = ClipboardPicture(dir, &w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    EXPECT_EQ(Mismatches(clip, w, h, picture, 0, 0), 0);
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        const auto cwd = std::filesystem::read_symlink(process.path() / "cwd", error);
        const auto exe = std::filesystem::read_symlink(process.path() / "exe", error);
        EXPECT_FALSE(cwd == std::filesystem::canonical(dir.Path()) && exe.filename() == "korvalet")
            << "the clipboard server " << process.path() << " works in the folder it started in";
    }
    // Another program takes the clipboard over; the server then ends.
    RunCommand("printf taken | timeout 5 xclip -loops 1 -selection clipboard -i >/dev/null 2>&1");
    EXPECT_TRUE(
        WaitUntil([] { return RunCommand("timeout 5 xclip -selection clipboard -o") == "taken"; }));
}

TEST(Program, WithoutADisplayTheWindowSaysWhatIsNeeded) {
    int status = -1;
    const std::string output = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                              std::string(KORVALET_BINARY) + " 2>&1",
                                          &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("xvfb-run"), std::string::npos) << output;
    EXPECT_EQ(output.find("Aborted"), std::string::npos) << output;
}

TEST(Program, DesktopEntryIsValid) {
    int status = -1;
    const std::string output = RunCommand(
        "desktop-file-validate '" + std::string(KORVALET_DESKTOP_DIR) + "/korvalet.desktop' 2>&1",
        &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("error"), std::string::npos) << output;
}

// "Twain" -> "Acquire" with SANE's test backend as the one source and the
// check box cleared: the scan runs without the source's window, the prompt's
// "No" puts the picture on the clipboard, and "Scan finish" ends it. The
// clipboard then holds exactly scanimage's picture of the same settings.
TEST(Program, AcquireWithTheTestBackendCopiesTheScanAndSaysScanFinish) {
    kvtest::TXvfbServer server(640, 480, 24);
    kvtest::TempDir home;
    const std::string sane = home.File("sane");
    std::filesystem::create_directories(sane);
    std::ofstream(sane + "/dll.conf") << "test\n";
    std::ofstream(sane + "/test.conf")
        << "number_of_devices 1\nmode Color\nresolution 50\ntest-picture \"Color pattern\"\n";
    setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
    const std::string reference = home.File("reference.png");
    RunCommand("scanimage -d test:0 --format=png > '" + reference + "' 2>/dev/null");

    TProgram program(home);
    const std::string main = WaitForWindow(MainTitle);
    ASSERT_FALSE(main.empty());
    ClickInMain(main, 8 + 8, 88 + 8); // clears "Show SCAN USER Interface"
    const size_t windows = ProgramWindows();
    ClickInMain(main, 16 + 30, 56 + 11);
    ASSERT_TRUE(WaitForProgramWindows(windows + 1)); // the menu is up
    Xdo("key Down Return");                          // "Acquire"
    // The prompt, then "Scan finish": two boxes of the same caption, one
    // after the other, each a window of its own.
    const std::string prompt = WaitForFocusedWindow("Information");
    ASSERT_FALSE(prompt.empty());
    Xdo("key alt+n");
    ASSERT_FALSE(WaitForFocusedWindow("Information", {prompt}).empty());
    Xdo("key Return");
    ASSERT_TRUE(WaitUntilGone("Information"));
    unsetenv("SANE_CONFIG_DIR");

    int w = 0, h = 0, rw = 0, rh = 0;
    const std::vector<uint32_t> clip = ClipboardPicture(home, &w, &h);
    const std::vector<uint32_t> expected = kvtest::DecodeWithImageMagick(reference, &rw, &rh);
    ASSERT_GT(rw, 0);
    EXPECT_EQ(w, rw);
    EXPECT_EQ(h, rh);
    EXPECT_TRUE(clip == expected);
}

// Text on the clipboard, served by xclip in the foreground until the test
// stops it by its process id.
class TClipboardText {
public:
    explicit TClipboardText(const std::string& text) {
        pid_ = fork();
        if (pid_ == 0) {
            int pipe[2];
            if (::pipe(pipe) != 0) _exit(126);
            if (write(pipe[1], text.data(), text.size()) != ssize_t(text.size())) _exit(126);
            close(pipe[1]);
            dup2(pipe[0], STDIN_FILENO);
            execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-i", nullptr);
            _exit(127);
        }
    }
    ~TClipboardText() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    TClipboardText(const TClipboardText&) = delete;
    TClipboardText& operator=(const TClipboardText&) = delete;

private:
    pid_t pid_ = -1;
};

std::string ClipboardText() {
    return RunCommand("timeout 5 xclip -selection clipboard -o 2>/dev/null");
}

bool WaitForClipboardText(const std::string& text) {
    return kvtest::WaitUntil([&] { return ClipboardText() == text; });
}

// The scanner's picture reaches the program through a channel of its own:
// what the user copied before an acquisition ("Acquire", then Yes and a
// cancelled save dialog) or a command-line scan is still on the clipboard.
// Programs that scan run without their own leak check in the sanitizer
// build: SANE keeps a copy of its configuration folder's name for the life of
// the process, and by the check its unloaded backends leave no frame to tell
// it by. The same code runs leak-checked in process in the scanner tests.
std::string ScanningAsanOptions() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::string(asan ? asan : "") + ":detect_leaks=0";
}

TEST(Program, AcquisitionLeavesTheUsersClipboardAlone) {
    kvtest::TXvfbServer server(640, 480, 24);
    kvtest::TempDir home;
    const std::string sane = home.File("sane");
    std::filesystem::create_directories(sane);
    std::ofstream(sane + "/dll.conf") << "test\n";
    std::ofstream(sane + "/test.conf") << "number_of_devices 1\nmode Color\nresolution 50\n";
    setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
    const std::string copied = "the user's own words";
    TClipboardText clipboard(copied);
    ASSERT_TRUE(WaitForClipboardText(copied));
    {
        TProgram program(home, {}, {{"ASAN_OPTIONS", ScanningAsanOptions()}});
        const std::string main = WaitForWindow(MainTitle);
        ASSERT_FALSE(main.empty());
        ClickInMain(main, 8 + 8, 88 + 8); // clears "Show SCAN USER Interface"
        const size_t before = ProgramWindows();
        ClickInMain(main, 16 + 30, 56 + 11);
        ASSERT_TRUE(WaitForProgramWindows(before + 1)); // the menu is up
        Xdo("key Down Return");                         // "Acquire"
        const std::string prompt = WaitForWindow("Information");
        ASSERT_FALSE(prompt.empty());
        ASSERT_TRUE(WaitForFocus(prompt));
        Xdo("key alt+y");
        const std::string dialog = WaitForWindow("Save As");
        ASSERT_FALSE(dialog.empty());
        ASSERT_TRUE(WaitForFocus(dialog));
        Xdo("key Escape");
        ASSERT_TRUE(WaitUntilGone("Save As"));
        const std::string finished = WaitForWindow("Information");
        ASSERT_FALSE(finished.empty());
        ASSERT_TRUE(WaitForFocus(finished));
        Xdo("key Return");
        ASSERT_TRUE(WaitUntilGone("Information"));
        EXPECT_EQ(ClipboardText(), copied);
    }
    int status = -1;
    const std::string output = RunCommand("ASAN_OPTIONS='" + ScanningAsanOptions() +
                                              "' timeout 60 '" + std::string(KORVALET_BINARY) +
                                              "' --scan '" + home.File("scan.pdf") + "' 2>&1",
                                          &status);
    unsetenv("SANE_CONFIG_DIR");
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(ClipboardText(), copied);
}

// "Acquire" with "Show SCAN USER Interface" ticked: the source's window opens
// over the main window (transient for it), and Escape there ends the command
// quietly: no error box, no prompt.
TEST(Program, SourceWindowIsOverTheMainWindowAndEscapeEndsQuietly) {
    kvtest::TXvfbServer server(640, 480, 24);
    kvtest::TempDir home;
    const std::string sane = home.File("sane");
    std::filesystem::create_directories(sane);
    std::ofstream(sane + "/dll.conf") << "test\n";
    std::ofstream(sane + "/test.conf") << "number_of_devices 1\nresolution 50\n";
    TProgram program(home, {}, {{"SANE_CONFIG_DIR", sane}});
    const std::string main = WaitForWindow(MainTitle);
    ASSERT_FALSE(main.empty());
    const size_t before = ProgramWindows();
    ClickInMain(main, 16 + 30, 56 + 11);
    ASSERT_TRUE(WaitForProgramWindows(before + 1)); // the menu is up
    Xdo("key Down Return");                         // "Acquire"
    const std::string source = WaitForWindow("frontend-tester");
    ASSERT_FALSE(source.empty());
    const std::string transient = RunCommand("xprop -id " + source + " WM_TRANSIENT_FOR");
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(main));
    EXPECT_NE(transient.find(std::string("window id # ") + hex), std::string::npos)
        << transient << " main " << hex;
    ASSERT_TRUE(WaitForFocus(source));
    Xdo("key Escape");
    ASSERT_TRUE(WaitUntilGone("frontend-tester"));
    // Only the main window is left, and the program still answers.
    ASSERT_TRUE(WaitForProgramWindows(1));
    EXPECT_EQ(ProgramWindows(), 1u);
    EXPECT_TRUE(VisibleWindows(WithTitle("Information")).empty());
    ClickInMain(main, 112 + 28, 56 + 11); // "About"
    EXPECT_FALSE(WaitForWindow("Information").empty());
}

// --show-ui from the command line shows the source's window on the display;
// Escape there is the user's cancel: nothing is written.
TEST(Program, ScanWithShowUiShowsTheSourcesWindowAndEscapeCancels) {
    kvtest::TXvfbServer server(640, 480, 24);
    kvtest::TempDir home;
    const std::string sane = home.File("sane");
    std::filesystem::create_directories(sane);
    std::ofstream(sane + "/dll.conf") << "test\n";
    std::ofstream(sane + "/test.conf") << "number_of_devices 1\nresolution 50\n";
    TProgram program(home, {"--scan", home.File("scan.pdf"), "--show-ui"},
                     {{"SANE_CONFIG_DIR", sane}, {"ASAN_OPTIONS", ScanningAsanOptions()}});
    const std::string window = WaitForWindow("frontend-tester");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(WaitForFocus(window));
    Xdo("key Escape");
    EXPECT_EQ(program.WaitForExit(30), 1);
    EXPECT_FALSE(std::filesystem::exists(home.File("scan.pdf")));
}

// Drags with the left button on the overlay, from one screen point to another.
void DragOnOverlay(int fromX, int fromY, int toX, int toY) {
    ASSERT_FALSE(WaitForWindow("Korvalet area selection").empty());
    const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
    Xdo("mousemove --sync " + at(fromX, fromY));
    Xdo("mousedown 1");
    Xdo("mousemove --sync " + at((fromX + toX) / 2, (fromY + toY) / 2));
    Xdo("mousemove --sync " + at(toX, toY));
    Xdo("mouseup 1");
}

TEST(Program, HighDpiScalingShowsAndCropsDevicePixels) {
    kvtest::TXvfbServer server(640, 480, 24);
    kvtest::TRootPicture picture(21u);
    kvtest::TempDir home;
    TProgram program(home, {}, {{"QT_SCALE_FACTOR", "2"}});
    // The window grows with the scale; its controls keep their places in it.
    const std::string main = WaitForWindow(MainTitle);
    ASSERT_FALSE(main.empty());
    EXPECT_EQ(GeometryOf(main).Width, 2 * 204);
    ChooseSnapshot(0, 2);
    ASSERT_FALSE(WaitForWindow("Korvalet area selection").empty());
    // Before any drag the overlay shows the frozen screen pixel for pixel.
    Xdo("mousemove --sync 5 5");
    const std::string shown = home.File("overlay.png");
    int sw = 0, sh = 0;
    std::vector<uint32_t> seen;
    WaitUntil([&] {
        RunCommand("import -window root '" + shown + "'");
        seen = kvtest::DecodeWithImageMagick(shown, &sw, &sh);
        return sw == 640 && Mismatches(seen, sw, sh, picture, 0, 0) == 0;
    });
    ASSERT_EQ(sw, 640);
    ASSERT_EQ(sh, 480);
    EXPECT_EQ(Mismatches(seen, sw, sh, picture, 0, 0), 0);
    DragOnOverlay(101, 51, 261, 171); // odd device pixels: no logical pixel holds them
    AnswerPrompt("alt+n");
    int w = 0, h = 0;
    const std::vector<uint32_t> clip = ClipboardPictureAfterPrompt(home, &w, &h);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 120);
    EXPECT_EQ(Mismatches(clip, w, h, picture, 101, 51), 0);
}

TEST(Program, SeveralMonitorsFullScreenIsTheWholeXScreen) {
    kvtest::TXvfbServer server(1280, 480, 24);
    // Two monitors side by side on the one X screen.
    RunCommand("xrandr --setmonitor LEFT 640/170x480/130+0+0 none 2>&1");
    RunCommand("xrandr --setmonitor RIGHT 640/170x480/130+640+0 none 2>&1");
    ASSERT_NE(RunCommand("xrandr --listmonitors").find("RIGHT"), std::string::npos);
    kvtest::TRootPicture picture(31u);
    kvtest::TempDir home;
    TProgram program(home);
    ChooseSnapshot(1);
    AnswerPrompt("alt+n");
    ASSERT_FALSE(WaitForWindow(MainTitle).empty());
    int w = 0, h = 0;
    std::vector<uint32_t> clip = ClipboardPicture(home, &w, &h);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 480);
    EXPECT_EQ(Mismatches(clip, w, h, picture, 0, 0), 0);

    // The overlay spans both monitors: a drag across their border crops it.
    ChooseSnapshot(0);
    DragOnOverlay(600, 100, 700, 180);
    AnswerPrompt("alt+n");
    clip = ClipboardPictureAfterPrompt(home, &w, &h);
    ASSERT_EQ(w, 100);
    ASSERT_EQ(h, 80);
    EXPECT_EQ(Mismatches(clip, w, h, picture, 600, 100), 0);
}

// The save dialog's parts, found from its geometry (Qt's own dialog, no
// window manager): the name field above the entry list at its foot.
class TSaveDialog {
public:
    TSaveDialog() : id_(WaitForWindow("Save As")) {
        if (id_.empty()) return;
        g_ = SettledGeometry(id_);
        windows_ = ProgramWindows();
    }
    bool Found() const { return !id_.empty(); }
    // Picks entry index (1-based) of the list, counting from entry from, by
    // the keyboard from the name field: Tab leads to the entry list, and the
    // arrows choose in it as they move. (Clicking the list open is another
    // test's; here a popup list could not tell a slow click from a lost one.)
    void ChooseEntry(int index, int from = 1) {
        WaitForCompletionClosed(); // it would take the Tab
        std::string keys = "key Tab";
        for (int i = from; i < index; ++i)
            keys += " Down";
        for (int i = index; i < from; ++i)
            keys += " Up";
        Xdo(keys);
    }
    // Replaces the proposed name with this one.
    void TypeName(const std::string& name) {
        ClickInMain(id_, g_.Width / 2, g_.Height - 54);
        Xdo("key ctrl+a");
        Xdo("type --delay 5 '" + name + "'");
    }
    bool Accept() {
        WaitForCompletionClosed(); // it would take the Return
        Xdo("key Return");
        return WaitUntilGone("Save As");
    }

private:
    // Until the name field's completion list has closed again.
    void WaitForCompletionClosed() const {
        WaitUntil([&] { return ProgramWindows() <= windows_; });
    }

    std::string id_;
    TGeometry g_;
    size_t windows_ = 0;
};

// The 1-based index of the save dialog's entry whose text starts so.
int EntryIndex(const std::string& description) {
    const std::string entries = RunCommand(std::string(KORVALET_BINARY) + " --list-formats");
    const size_t at = entries.find("\t" + description);
    if (at == std::string::npos) return -1;
    return std::stoi(entries.substr(entries.rfind('\n', at) + 1));
}

TEST(Program, SaveDialogStartsInThePicturesFolderThenWhereTheLastSaveWent) {
    kvtest::TXvfbServer server(640, 480, 24); // room for the save dialog
    kvtest::TRootPicture picture(41u);
    kvtest::TempDir home;
    // The user's Pictures folder as the XDG user directories name it.
    const std::string pictures = home.File("Bilder");
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(home.File("config"));
    std::filesystem::create_directories(home.File("elsewhere"));
    {
        std::ofstream dirs(home.File("config/user-dirs.dirs"));
        dirs << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    }
    TProgram program(home);
    const auto saveAs = [&](const std::string& typed) {
        ChooseSnapshot(1);
        AnswerPrompt("alt+y");
        TSaveDialog dialog;
        ASSERT_TRUE(dialog.Found());
        dialog.TypeName(typed); // a relative name lands in the dialog's folder
        ASSERT_TRUE(dialog.Accept());
        ASSERT_FALSE(WaitForWindow(MainTitle).empty());
    };
    saveAs("first.bmp");
    EXPECT_TRUE(WaitForFile(pictures + "/first.bmp"));
    saveAs(home.File("elsewhere") + "/second.bmp");
    EXPECT_TRUE(WaitForFile(home.File("elsewhere") + "/second.bmp"));
    saveAs("third.bmp");
    EXPECT_TRUE(WaitForFile(home.File("elsewhere") + "/third.bmp"));
    EXPECT_FALSE(std::filesystem::exists(pictures + "/third.bmp"));
    int w = 0, h = 0;
    const std::vector<uint32_t> decoded =
        kvtest::DecodeWithImageMagick(home.File("elsewhere") + "/third.bmp", &w, &h);
    ASSERT_EQ(w, 640);
    EXPECT_EQ(Mismatches(decoded, w, h, picture, 0, 0), 0);
}

TEST(Program, SwitchingTheEntryChangesTheTypedNamesExtension) {
    kvtest::TXvfbServer server(640, 480, 24); // room for the save dialog
    kvtest::TRootPicture picture(43u);
    kvtest::TempDir home;
    const int bmp = EntryIndex("Windows bitmap");
    ASSERT_GT(bmp, 0);
    TProgram program(home);
    ChooseSnapshot(1);
    AnswerPrompt("alt+y");
    TSaveDialog dialog;
    ASSERT_TRUE(dialog.Found());
    // A name without a folder lands in the dialog's own (the home folder):
    // the name field then completes only from the few files there, not from
    // the temporary folder that other tests fill and empty meanwhile.
    dialog.TypeName("shot.png");
    dialog.ChooseEntry(bmp);
    ASSERT_TRUE(dialog.Accept());
    // The library writes by the name's extension: the switch made it a bitmap.
    const std::string typed = home.File("shot");
    ASSERT_TRUE(WaitForFile(typed + ".bmp"));
    EXPECT_FALSE(std::filesystem::exists(typed + ".png"));
    EXPECT_EQ(RunCommand("head -c 2 '" + typed + ".bmp'"), "BM");
    int w = 0, h = 0;
    const std::vector<uint32_t> decoded = kvtest::DecodeWithImageMagick(typed + ".bmp", &w, &h);
    ASSERT_EQ(w, 640);
    EXPECT_EQ(Mismatches(decoded, w, h, picture, 0, 0), 0);
}

TEST(Program, AFailedSaveShowsTheErrorAndTheProgramGoesOn) {
    kvtest::TXvfbServer server(640, 480, 24); // room for the save dialog
    kvtest::TRootPicture picture(47u);
    kvtest::TempDir home;
    // A folder the program may not write into (the program runs as an
    // ordinary user when the test runs as root, who may write anywhere).
    namespace fs = std::filesystem;
    fs::permissions(home.Path(), fs::perms::all);
    const std::string folder = home.File("locked");
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    TProgram program(home, {}, {}, true);
    const std::string main = WaitForWindow(MainTitle);
    ASSERT_FALSE(main.empty());
    ChooseSnapshot(1);
    AnswerPrompt("alt+y");
    TSaveDialog dialog;
    ASSERT_TRUE(dialog.Found());
    dialog.TypeName(folder + "/korvalet-capture.bmp");
    ASSERT_TRUE(dialog.Accept());
    // The error box carries the program's title beside the window, back again.
    ASSERT_FALSE(WaitForFocusedWindow(MainTitle, {main}).empty());
    Xdo("key Return");
    EXPECT_TRUE(WaitUntil([] { return WindowsTitled(MainTitle).size() == 1; }));
    EXPECT_FALSE(std::filesystem::exists(folder + "/korvalet-capture.bmp"));
    fs::permissions(folder, fs::perms::owner_all);

    // The program still runs: the next capture goes to the clipboard.
    ChooseSnapshot(1);
    AnswerPrompt("alt+n");
    int w = 0, h = 0;
    const std::vector<uint32_t> clip = ClipboardPictureAfterPrompt(home, &w, &h);
    ASSERT_EQ(w, 640);
    EXPECT_EQ(Mismatches(clip, w, h, picture, 0, 0), 0);
}

TEST(Program, DelayWaitsBeforeTheCapture) {
    kvtest::TXvfbServer server(320, 200, 24);
    std::optional<kvtest::TRootPicture> before(std::in_place, 51u);
    kvtest::TempDir dir;
    const std::string out = dir.File("later.png");
    TProgram program(dir, {"--delay", "3", "--full-screen", out});
    // The screen changes while the command waits: the capture shows the change.
    before.reset();
    kvtest::TRootPicture after(53u);
    ASSERT_EQ(program.WaitForExit(30), 0);
    int w = 0, h = 0;
    const std::vector<uint32_t> decoded = kvtest::DecodeWithImageMagick(out, &w, &h);
    ASSERT_EQ(w, 320);
    EXPECT_EQ(Mismatches(decoded, w, h, after, 0, 0), 0);
}

// On a desktop with a window manager: the clipboard's owner, the window
// manager's view of the window, and the questions a user meets.

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif
#else
constexpr bool SanitizedBuild = false;
#endif

// Whether some program owns the clipboard and offers a picture.
bool ClipboardOffersAPicture() {
    int status = -1;
    const std::string targets =
        RunCommand("timeout 5 xclip -selection clipboard -o -t TARGETS 2>/dev/null", &status);
    return status == 0 && targets.find("image/png") != std::string::npos;
}

// "Close" after a copy: the program ends at once, and the picture stays on
// the clipboard for others to paste, exactly the screen's pixels.
TEST(Desktop, CloseAfterACopyEndsAtOnceAndThePictureStays) {
    kvtest::TXvfbServer server(640, 480, 24);
    kvtest::TempDir home;
    kvtest::TWindowManager manager(home.Path());
    kvtest::TRootPicture picture(61u);
    TProgram program(home);
    ChooseSnapshot(1);
    AnswerPrompt("alt+n");
    const std::string main = WaitForWindow(MainTitle);
    ASSERT_FALSE(main.empty());
    int w = 0, h = 0;
    ClipboardPictureAfterPrompt(home, &w, &h); // the window owns it now
    ASSERT_EQ(w, 640);

    Xdo("mousemove --sync --window " + main + " " + std::to_string(112 + 28) + " " +
        std::to_string(16 + 11));
    const auto click = std::chrono::steady_clock::now();
    Xdo("click 1");
    int status = -1;
    const int64_t took = program.MillisecondsUntilExit(click, 10, &status);
    ASSERT_GE(took, 0) << "the program did not end";
    EXPECT_EQ(status, 0);
    // A sanitizer's leak scan at exit is no part of the program's own end.
    EXPECT_LT(took, SanitizedBuild ? 3000 : 300) << "ms from the click until the process was gone";
    std::cout << "[ exit     ] " << took << " ms after the click on Close\n";

    // The keeper takes the clipboard a moment after the window has gone.
    ASSERT_TRUE(WaitUntil(ClipboardOffersAPicture));
    const std::vector<uint32_t> clip = ClipboardPicture(home, &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    EXPECT_EQ(Mismatches(clip, w, h, picture, 0, 0), 0);

    // Another program takes the clipboard over; the keeper's server then ends.
    RunCommand("printf taken | timeout 5 xclip -loops 1 -selection clipboard -i >/dev/null 2>&1");
    EXPECT_EQ(RunCommand("timeout 5 xclip -selection clipboard -o"), "taken");
}

// Closing without having copied leaves the clipboard as it was: nobody's.
TEST(Desktop, CloseWithoutACopyLeavesNoPicture) {
    kvtest::TXvfbServer server(640, 480, 24);
    kvtest::TempDir home;
    kvtest::TWindowManager manager(home.Path());
    TProgram program(home);
    const std::string main = WaitForWindow(MainTitle);
    ASSERT_FALSE(main.empty());
    ClickInMain(main, 112 + 28, 16 + 11);
    ASSERT_EQ(program.WaitForExit(10), 0);
    EXPECT_FALSE(ClipboardOffersAPicture());
}

// The fixed-size window offers the window manager no maximising or resizing.
TEST(Desktop, TheWindowManagerOffersNoMaximiseForTheFixedWindow) {
    kvtest::TXvfbServer server(640, 480, 24);
    kvtest::TempDir home;
    kvtest::TWindowManager manager(home.Path());
    TProgram program(home);
    const std::string main = WaitForWindow(MainTitle);
    ASSERT_FALSE(main.empty());
    std::string actions;
    WaitUntil([&] {
        actions = RunCommand("xprop -id " + main + " _NET_WM_ALLOWED_ACTIONS 2>&1");
        return actions.find("CLOSE") != std::string::npos;
    });
    EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
    EXPECT_NE(actions.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << actions;
    EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << actions;
    EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << actions;
    // The hints other window managers go by: functions and decorations
    // without maximise (Motif's 0x10 and 0x40), a close function (0x20).
    const std::string motif = RunCommand("xprop -id " + main + " _MOTIF_WM_HINTS 2>&1");
    unsigned flags = 0, functions = 0, decorations = 0;
    ASSERT_EQ(std::sscanf(motif.c_str(), "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %x, %x, %x", &flags,
                          &functions, &decorations),
              3)
        << motif;
    EXPECT_EQ(flags & 3u, 3u) << motif;
    EXPECT_EQ(functions & 0x10u, 0u) << motif;
    EXPECT_EQ(decorations & 0x40u, 0u) << motif;
    EXPECT_NE(functions & 0x20u, 0u) << motif;
}

// Typing the name of a file that exists asks first: No keeps the old file
// byte for byte and brings the dialog back; Yes replaces it.
TEST(Desktop, SavingOverAnExistingFileAsksFirst) {
    kvtest::TXvfbServer server(800, 600, 24); // room for the save dialog
    kvtest::TempDir home;
    kvtest::TWindowManager manager(home.Path());
    kvtest::TRootPicture picture(67u);
    const std::string old = home.File("yesterday.bmp");
    std::ofstream(old) << "yesterday's screenshot";
    TProgram program(home);
    ChooseSnapshot(1);
    AnswerPrompt("alt+y");
    {
        TSaveDialog dialog;
        ASSERT_TRUE(dialog.Found());
        dialog.TypeName(old);
        ASSERT_TRUE(dialog.Accept());
    }
    {
        const std::string box = WaitForWindow("Confirm Save As");
        ASSERT_FALSE(box.empty());
        ASSERT_TRUE(WaitForFocus(box));
    }
    Xdo("key alt+n");
    ASSERT_TRUE(WaitUntilGone("Confirm Save As"));
    {
        TSaveDialog again; // back, with the name as typed
        ASSERT_TRUE(again.Found());
        EXPECT_EQ(RunCommand("cat '" + old + "'"), "yesterday's screenshot");
        ASSERT_TRUE(again.Accept());
    }
    {
        const std::string box = WaitForWindow("Confirm Save As");
        ASSERT_FALSE(box.empty());
        ASSERT_TRUE(WaitForFocus(box));
    }
    Xdo("key alt+y");
    ASSERT_TRUE(WaitUntilGone("Confirm Save As"));
    ASSERT_FALSE(WaitForWindow(MainTitle).empty());
    int w = 0, h = 0;
    std::vector<uint32_t> decoded;
    WaitUntil([&] {
        decoded = kvtest::DecodeWithImageMagick(old, &w, &h);
        return w == 800;
    });
    ASSERT_EQ(w, 800);
    EXPECT_EQ(Mismatches(decoded, w, h, picture, 0, 0), 0);
}

// Accepting the proposed name writes "Screenshot <date> <time>" with the
// entry's extension into the Pictures folder.
TEST(Desktop, TheProposedNameIsATimestampedScreenshot) {
    kvtest::TXvfbServer server(800, 600, 24);
    kvtest::TempDir home;
    kvtest::TWindowManager manager(home.Path());
    kvtest::TRootPicture picture(71u);
    std::filesystem::create_directories(home.File("Pictures"));
    TProgram program(home);
    ChooseSnapshot(1);
    AnswerPrompt("alt+y");
    {
        TSaveDialog dialog;
        ASSERT_TRUE(dialog.Found());
        ASSERT_TRUE(dialog.Accept());
    }
    ASSERT_FALSE(WaitForWindow(MainTitle).empty());
    std::string written;
    WaitUntil([&] {
        for (const auto& entry : std::filesystem::directory_iterator(home.File("Pictures")))
            written = entry.path().filename().string();
        return !written.empty();
    });
    // The first entry is the library's JPEG.
    EXPECT_TRUE(std::regex_match(
        written, std::regex("Screenshot \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.jpg")))
        << written;
}

// Escape or the right button on the frozen screen ends the command: no
// prompt, no file, the clipboard untouched, the window back.
class OverlayWayOut : public testing::TestWithParam<const char*> {};

TEST_P(OverlayWayOut, EndsTheCommandWithNothingWritten) {
    kvtest::TXvfbServer server(640, 480, 24);
    kvtest::TempDir home;
    kvtest::TWindowManager manager(home.Path());
    kvtest::TRootPicture picture(73u);
    TProgram program(home);
    ChooseSnapshot(0);
    ASSERT_FALSE(WaitForWindow("Korvalet area selection").empty());
    // A drag begun, then left.
    Xdo("mousemove --sync 100 100");
    Xdo("mousedown 1");
    Xdo("mousemove --sync 200 180");
    Xdo(GetParam());
    ASSERT_TRUE(WaitUntilGone("Korvalet area selection"));
    Xdo("mouseup 1");
    const std::string main = WaitForWindow(MainTitle);
    ASSERT_FALSE(main.empty());
    // A prompt would follow the window's return at once, and as a modal box
    // it would keep the window's menus shut: once a menu opens, the program
    // has handled everything before it, and no prompt came.
    const size_t windows = ProgramWindows();
    ClickInMain(main, 8 + 30, 16 + 11);
    ASSERT_TRUE(WaitForProgramWindows(windows + 1)); // the menu is up
    EXPECT_TRUE(VisibleWindows(WithTitle("Information")).empty());
    Xdo("key Escape");
    ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() <= windows; }));
    EXPECT_FALSE(ClipboardOffersAPicture());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path()))
        EXPECT_FALSE(std::regex_search(entry.path().filename().string(),
                                       std::regex("\\.(bmp|jpg|png|tif|TIF|gif|pdf)$")))
            << "written: " << entry.path();
    // The screen shows no trace of the frame.
    const std::string shown = home.File("after.png");
    RunCommand("import -window root '" + shown + "'");
    int w = 0, h = 0;
    const std::vector<uint32_t> seen = kvtest::DecodeWithImageMagick(shown, &w, &h);
    std::filesystem::remove(shown);
    ASSERT_EQ(w, 640);
    const TGeometry g = GeometryOf(WaitForWindow(MainTitle));
    int wrong = 0;
    for (int y = 90; y < 190; ++y)
        for (int x = 90; x < 210; ++x)
            if (x < g.X - 10 || x > g.X + g.Width + 10 || y < g.Y - 40 || y > g.Y + g.Height + 10)
                wrong += seen[size_t(y) * 640 + x] != picture.Color(x, y);
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, OverlayWayOut, testing::Values("key Escape", "click 3"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == 'k' ? "Escape" : "RightClick");
                         });

// The main window's pixels as shown now (its client area).
std::vector<uint32_t> MainWindowPixels(const kvtest::TempDir& dir, const std::string& main) {
    const TGeometry g = GeometryOf(main);
    const std::string shot = dir.File("main.png");
    RunCommand("import -window root -crop 204x110+" + std::to_string(g.X) + "+" +
               std::to_string(g.Y) + " +repage '" + shot + "'");
    int w = 0, h = 0;
    std::vector<uint32_t> pixels = kvtest::DecodeWithImageMagick(shot, &w, &h);
    std::filesystem::remove(shot);
    return pixels;
}

// A drop-down button whose menu closed while the pointer was elsewhere is
// drawn as before it was clicked, not left raised or pressed.
TEST(Desktop, MenuButtonsLookAsBeforeOnceTheirMenuHasClosed) {
    kvtest::TXvfbServer server(640, 480, 24);
    kvtest::TempDir home;
    kvtest::TWindowManager manager(home.Path());
    TProgram program(home);
    const std::string main = WaitForWindow(MainTitle);
    ASSERT_FALSE(main.empty());
    Xdo("mousemove --sync 5 5");
    std::vector<uint32_t> before;
    WaitUntil([&] { // until the window has painted: two readings agree
        before = MainWindowPixels(home, main);
        return before.size() == size_t(204 * 110) && before == MainWindowPixels(home, main);
    });
    ASSERT_EQ(before.size(), size_t(204 * 110));
    for (const auto& [x, y] : {std::pair{16 + 30, 56 + 11}, std::pair{8 + 30, 16 + 11}}) {
        SCOPED_TRACE(y);
        const size_t windows = ProgramWindows();
        ClickInMain(main, x, y);
        ASSERT_TRUE(WaitForProgramWindows(windows + 1)); // the menu is up
        Xdo("mousemove_relative --sync 0 30");           // onto the menu's first entry
        Xdo("key Escape");
        ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() <= windows; }));
        Xdo("mousemove --sync 5 5");
        std::vector<uint32_t> after;
        // The redraw after the menu's close comes by itself; until the deadline
        // it may still be on its way.
        WaitUntil([&] { return (after = MainWindowPixels(home, main)) == before; }, 2000ms);
        EXPECT_TRUE(after == before);
    }
}

} // namespace

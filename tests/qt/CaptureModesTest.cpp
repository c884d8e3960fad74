// The command line's captures of the active window, of one monitor and with
// the pointer, on private Xvfb servers: what the files hold is checked
// against what the X server itself reports (xwininfo's window tree, xrandr's
// monitor list, ImageMagick's picture of the root window) and against the
// pictures the test put on the screen.
#include "RootPicture.h"
#include "WindowManager.h"
#include "XvfbServer.h"

#include "support/ImageMagick.h"
#include "support/TempDir.h"
#include "support/Wait.h"

// Before Xlib, whose macros (None, Bool) clash with gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>

namespace {

using kvtest::RunCommand;

struct TRun {
    int status = -1;
    std::string said;
};

TRun Korvalet(const std::string& args) {
    TRun run;
    run.said = RunCommand("timeout 60 " + std::string(KORVALET_BINARY) + " " + args + " 2>&1",
                          &run.status);
    return run;
}

struct TBox {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

std::ostream& operator<<(std::ostream& os, const TBox& b) {
    return os << b.Width << "x" << b.Height << "+" << b.X << "+" << b.Y;
}

// Pixels of a decoded picture (0x00RRGGBB, width w) that differ from the
// colours of the screen's rectangle at (x, y) as screen() gives them.
template <class TScreenColor>
int Mismatches(const std::vector<uint32_t>& decoded, const TBox& box, TScreenColor screen) {
    int wrong = 0;
    for (int row = 0; row < box.Height; ++row)
        for (int col = 0; col < box.Width; ++col)
            wrong += decoded[size_t(row) * size_t(box.Width) + size_t(col)] !=
                     screen(box.X + col, box.Y + row);
    return wrong;
}

// The value after "label" in xwininfo's report of a window, -1 without it.
int WindowInfo(const std::string& report, const std::string& label) {
    const size_t at = report.find(label);
    return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + label.size());
}

// The window's area inside its border, in root coordinates, as xwininfo says.
TBox AreaOf(const std::string& window) {
    const std::string report = RunCommand("xwininfo -id " + window);
    return {WindowInfo(report, "Absolute upper-left X:"),
            WindowInfo(report, "Absolute upper-left Y:"), WindowInfo(report, "Width:"),
            WindowInfo(report, "Height:")};
}

// The window's top-level ancestor (the window manager's frame) with its
// border: the rectangle the frame covers on the screen.
TBox FrameOf(const std::string& window) {
    std::string frame = window;
    const std::regex parent("Parent window id: (0x[0-9a-f]+)( \\(the root window\\))?");
    for (int depth = 0; depth < 10; ++depth) {
        std::smatch m;
        const std::string tree = RunCommand("xwininfo -tree -id " + frame);
        if (!std::regex_search(tree, m, parent) || m[2].matched) break;
        frame = m[1];
    }
    TBox box = AreaOf(frame);
    const int border = WindowInfo(RunCommand("xwininfo -id " + frame), "Border width:");
    box.X -= border, box.Y -= border, box.Width += 2 * border, box.Height += 2 * border;
    return box;
}

// The window that _NET_ACTIVE_WINDOW names ("" while none), as xprop reads it.
std::string ActiveWindow() {
    const std::string said = RunCommand("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null");
    std::smatch m;
    static const std::regex id("window id # (0x[0-9a-f]+)");
    if (!std::regex_search(said, m, id) || std::strtoul(m[1].str().c_str(), nullptr, 16) == 0)
        return "";
    return m[1];
}

// The root window as ImageMagick reads it off the server.
std::vector<uint32_t> RootAsImported(const kvtest::TempDir& dir, int* w, int* h) {
    const std::string file = dir.File("root.png");
    RunCommand("import -window root '" + file + "'");
    return kvtest::DecodeWithImageMagick(file, w, h);
}

// A top-level window of its own connection whose background is a seeded
// pattern of random colours, so the server draws it wherever it is shown.
class TTestWindow {
public:
    TTestWindow(int width, int height, uint32_t seed) : width_(width) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) std::abort();
        const int screen = DefaultScreen(display_);
        const Window root = RootWindow(display_, screen);
        std::mt19937 random(seed);
        colors_.resize(size_t(width) * size_t(height));
        for (uint32_t& c : colors_)
            c = random() & 0xFFFFFF;
        XImage* image = XCreateImage(display_, DefaultVisual(display_, screen), 24, ZPixmap, 0,
                                     nullptr, unsigned(width), unsigned(height), 32, 0);
        image->data = static_cast<char*>(std::calloc(size_t(image->bytes_per_line), height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                XPutPixel(image, x, y, Color(x, y));
        const Pixmap pixmap = XCreatePixmap(display_, root, unsigned(width), unsigned(height), 24);
        GC gc = XCreateGC(display_, pixmap, 0, nullptr);
        XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
        XFreeGC(display_, gc);
        XDestroyImage(image);
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = pixmap;
        window_ =
            XCreateWindow(display_, root, 150, 100, unsigned(width), unsigned(height), 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap, &attributes);
        XFreePixmap(display_, pixmap);
        XStoreName(display_, window_, "Korvalet test window");
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~TTestWindow() { XCloseDisplay(display_); }
    TTestWindow(const TTestWindow&) = delete;
    TTestWindow& operator=(const TTestWindow&) = delete;

    std::string Id() const {
        std::ostringstream id;
        id << "0x" << std::hex << window_;
        return id.str();
    }
    uint32_t Color(int x, int y) const { return colors_[size_t(y) * size_t(width_) + size_t(x)]; }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    int width_;
    std::vector<uint32_t> colors_;
};

// The window manager gives a new window the focus only when its rule against
// stealing focus lets it, which depends on timing; so the test asks for the
// window to be activated, as a user's click would, until it is.
bool WaitUntilActive(const std::string& window) {
    auto asked = std::chrono::steady_clock::time_point{};
    return kvtest::WaitUntil([&] {
        if (std::strtoul(ActiveWindow().c_str(), nullptr, 16) ==
            std::strtoul(window.c_str(), nullptr, 16))
            return true;
        if (std::chrono::steady_clock::now() - asked > std::chrono::seconds(1)) {
            RunCommand("xdotool windowactivate " + window + " 2>&1");
            asked = std::chrono::steady_clock::now();
        }
        return false;
    });
}

// --window with and without the frame: the file is the root window's picture
// where xwininfo places the frame and the window; without the frame it is
// the window's own pattern, with it the frame is larger than the window.
TEST(CaptureModes, WindowIsTheActiveWindowsRectangleWithAndWithoutItsFrame) {
    kvtest::TXvfbServer server(640, 480, 24);
    kvtest::TempDir home;
    kvtest::TWindowManager manager(home.Path().string());
    kvtest::TRootPicture picture(71u);
    // Another window first, which the manager activates and then leaves for
    // the next.
    const TTestWindow other(150, 90, 70u);
    ASSERT_TRUE(WaitUntilActive(other.Id()));
    const TTestWindow window(200, 120, 72u);
    ASSERT_TRUE(WaitUntilActive(window.Id()));
    const TBox own = AreaOf(window.Id());
    const TBox frame = FrameOf(window.Id());
    ASSERT_EQ(own.Width, 200);
    ASSERT_EQ(own.Height, 120);
    ASSERT_GT(frame.Height, own.Height) << "openbox draws a title bar";
    int rw = 0, rh = 0;
    const std::vector<uint32_t> root = RootAsImported(home, &rw, &rh);
    ASSERT_EQ(rw, 640);
    const auto shown = [&](int x, int y) { return root[size_t(y) * 640 + size_t(x)]; };

    struct TCase {
        std::string args;
        TBox box;
    };
    for (const TCase& c : {TCase{"--window --no-frame", own}, TCase{"--window", frame},
                           TCase{"--no-frame --pixel-format pf24bit --window", own}}) {
        for (const char* ext : {"png", "pcx"}) {
            SCOPED_TRACE(c.args + " into ." + ext);
            const std::string out = home.File(std::string("window.") + ext);
            const TRun run = Korvalet(c.args + " " + out);
            ASSERT_EQ(run.status, 0) << run.said;
            int w = 0, h = 0;
            const std::vector<uint32_t> decoded = kvtest::DecodeWithImageMagick(out, &w, &h);
            ASSERT_EQ(w, c.box.Width) << c.box;
            ASSERT_EQ(h, c.box.Height) << c.box;
            EXPECT_EQ(Mismatches(decoded, c.box, shown), 0);
            if (c.box.Width == own.Width && c.box.Height == own.Height) {
                EXPECT_EQ(Mismatches(decoded, TBox{0, 0, own.Width, own.Height},
                                     [&](int x, int y) { return window.Color(x, y); }),
                          0);
            }
        }
    }
}

// Without a window manager, and with one that has no window to activate,
// --window says what is missing and writes nothing.
TEST(CaptureModes, WithoutAnActiveWindowWindowSaysSo) {
    for (const bool withManager : {false, true}) {
        SCOPED_TRACE(withManager ? "openbox, no window" : "no window manager");
        kvtest::TXvfbServer server(320, 200, 24);
        kvtest::TempDir home;
        std::optional<kvtest::TWindowManager> manager;
        if (withManager) manager.emplace(home.Path().string());
        ASSERT_EQ(ActiveWindow(), "");
        const std::string out = home.File("window.png");
        const TRun run = Korvalet("--window " + out);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.said.find("The window manager does not report an active window"),
                  std::string::npos)
            << run.said;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// The monitors xrandr --listmonitors lists, in its order (its numbers count
// up from 0; a line out of order ends the list).
std::vector<std::pair<std::string, TBox>> ListedMonitors() {
    // " 1: RIGHT 500/130x300/80+700+100" (automatic monitors carry a '+',
    // the primary a '*', before the name).
    const std::regex line(R"(\s*(\d+): [+*]*(\S+) (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+))");
    std::vector<std::pair<std::string, TBox>> monitors;
    std::istringstream lines(RunCommand("xrandr --listmonitors"));
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        if (std::stoul(m[1]) != monitors.size()) break;
        monitors.push_back(
            {m[2], TBox{std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[3]), std::stoi(m[4])}});
    }
    return monitors;
}

// Every monitor that xrandr --listmonitors lists, by the number it prints:
// two set side by side on one Xvfb screen, of different sizes, and the
// screen's own; a number past them is a usage error naming them all.
TEST(CaptureModes, EveryMonitorIsCapturedByTheNumberXrandrListsItUnder) {
    kvtest::TXvfbServer server(1280, 480, 24);
    RunCommand("xrandr --setmonitor LEFT 640/170x480/130+0+0 none 2>&1");
    RunCommand("xrandr --setmonitor RIGHT 500/130x300/80+700+100 none 2>&1");
    kvtest::TRootPicture picture(73u);
    kvtest::TempDir dir;
    const std::string listed = RunCommand("xrandr --listmonitors");
    const std::vector<std::pair<std::string, TBox>> monitors = ListedMonitors();
    ASSERT_GE(monitors.size(), 2u) << listed;
    bool sawRight = false;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const auto& [name, box] = monitors[i];
        SCOPED_TRACE("monitor " + std::to_string(i) + " " + name);
        sawRight = sawRight || (name == "RIGHT" && box.X == 700 && box.Width == 500);
        const std::string out = dir.File("monitor.png");
        const TRun run = Korvalet("--monitor " + std::to_string(i) + " " + out);
        ASSERT_EQ(run.status, 0) << run.said;
        int w = 0, h = 0;
        const std::vector<uint32_t> decoded = kvtest::DecodeWithImageMagick(out, &w, &h);
        ASSERT_EQ(w, box.Width);
        ASSERT_EQ(h, box.Height);
        EXPECT_EQ(Mismatches(decoded, box, [&](int x, int y) { return picture.Color(x, y); }), 0);
    }
    EXPECT_TRUE(sawRight) << listed;

    const std::string out = dir.File("none.png");
    const TRun run = Korvalet("--monitor " + std::to_string(monitors.size()) + " " + out);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.said.find("There is no monitor " + std::to_string(monitors.size())),
              std::string::npos)
        << run.said;
    for (size_t i = 0; i < monitors.size(); ++i) {
        std::ostringstream named;
        named << i << " (" << monitors[i].first << " " << monitors[i].second << ")";
        EXPECT_NE(run.said.find(named.str()), std::string::npos) << named.str() << "\n" << run.said;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A pointer of known pixels set on the root window: an ARGB cursor of
// opaque, partly and wholly transparent pixels (premultiplied, as Render
// takes them), with its hotspot inside.
class TKnownPointer {
public:
    static constexpr int Width = 8, Height = 6, HotX = 3, HotY = 2;

    TKnownPointer() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) std::abort();
        const Window root = DefaultRootWindow(display_);
        const uint8_t alphas[] = {255, 200, 128, 60, 0};
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                const uint32_t a = alphas[(x + 2 * y) % 5];
                const uint32_t r = uint32_t(255 - 30 * x), g = uint32_t(40 * y),
                               b = uint32_t((x * 37 + y * 91) % 256);
                const auto premultiplied = [&](uint32_t c) {
                    return uint32_t(std::lround(c * a / 255.0));
                };
                argb_[y][x] =
                    a << 24 | premultiplied(r) << 16 | premultiplied(g) << 8 | premultiplied(b);
            }
        XImage* image =
            XCreateImage(display_, nullptr, 32, ZPixmap, 0, nullptr, Width, Height, 32, 0);
        image->data = static_cast<char*>(std::calloc(size_t(image->bytes_per_line), Height));
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                XPutPixel(image, x, y, argb_[y][x]);
        const Pixmap pixmap = XCreatePixmap(display_, root, Width, Height, 32);
        GC gc = XCreateGC(display_, pixmap, 0, nullptr);
        XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, Width, Height);
        XFreeGC(display_, gc);
        XDestroyImage(image);
        const Picture picture = XRenderCreatePicture(
            display_, pixmap, XRenderFindStandardFormat(display_, PictStandardARGB32), 0, nullptr);
        const Cursor cursor = XRenderCreateCursor(display_, picture, HotX, HotY);
        XDefineCursor(display_, root, cursor);
        XRenderFreePicture(display_, picture);
        XFreePixmap(display_, pixmap);
        XSync(display_, False);
    }
    ~TKnownPointer() { XCloseDisplay(display_); }
    TKnownPointer(const TKnownPointer&) = delete;
    TKnownPointer& operator=(const TKnownPointer&) = delete;

    // What the screen shows at (x, y) with the pointer's hotspot at (px, py)
    // over the colour under it: "over" worked out in real numbers.
    uint32_t Over(int x, int y, int px, int py, uint32_t under) const {
        const int cx = x - px + HotX, cy = y - py + HotY;
        if (cx < 0 || cy < 0 || cx >= Width || cy >= Height) return under;
        const uint32_t argb = argb_[cy][cx];
        const double keep = 1 - (argb >> 24) / 255.0;
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8)
            out |= uint32_t(std::lround(((argb >> shift) & 255) + ((under >> shift) & 255) * keep))
                   << shift;
        return out;
    }

private:
    Display* display_ = nullptr;
    uint32_t argb_[Height][Width] = {};
};

struct TPointerCase {
    const char* Name;
    const char* Args; // before OUT
    const char* Extension;
    TBox Captured;
    int PointerX, PointerY;
};

void PrintTo(const TPointerCase& c, std::ostream* os) {
    *os << c.Name;
}

class PointerCapture : public testing::TestWithParam<TPointerCase> {};

// Every pixel is the screen's, except under the pointer, where it is the
// pointer over the screen within one level of rounding a channel; and the
// pointer shows wherever it lies in the captured rectangle.
TEST_P(PointerCapture, ThePointerIsDrawnWhereItIsAndOnlyThere) {
    const TPointerCase& c = GetParam();
    kvtest::TXvfbServer server(320, 200, 24);
    kvtest::TRootPicture picture(74u);
    const TKnownPointer pointer;
    RunCommand("xdotool mousemove --sync " + std::to_string(c.PointerX) + " " +
               std::to_string(c.PointerY));
    kvtest::TempDir dir;
    const std::string out = dir.File(std::string("pointer.") + c.Extension);
    const TRun run = Korvalet(std::string(c.Args) + " --pointer " + out);
    ASSERT_EQ(run.status, 0) << run.said;
    int w = 0, h = 0;
    const std::vector<uint32_t> decoded = kvtest::DecodeWithImageMagick(out, &w, &h);
    ASSERT_EQ(w, c.Captured.Width);
    ASSERT_EQ(h, c.Captured.Height);
    int wrong = 0, changed = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const int x = c.Captured.X + col, y = c.Captured.Y + row;
            const uint32_t got = decoded[size_t(row) * size_t(w) + size_t(col)];
            const uint32_t want = pointer.Over(x, y, c.PointerX, c.PointerY, picture.Color(x, y));
            for (int shift = 0; shift < 24; shift += 8)
                wrong += std::abs(int((got >> shift) & 255) - int((want >> shift) & 255)) > 1;
            changed += got != picture.Color(x, y);
        }
    EXPECT_EQ(wrong, 0);
    const int left = c.PointerX - TKnownPointer::HotX, top = c.PointerY - TKnownPointer::HotY;
    const bool inside = left < c.Captured.X + w && left + TKnownPointer::Width > c.Captured.X &&
                        top < c.Captured.Y + h && top + TKnownPointer::Height > c.Captured.Y;
    EXPECT_EQ(changed > 0, inside);
}

// PNG goes from the server's rows to the file, PCX through a bitmap.
INSTANTIATE_TEST_SUITE_P(
    Places, PointerCapture,
    testing::Values(
        TPointerCase{"FullScreenPng", "--full-screen", "png", {0, 0, 320, 200}, 101, 71},
        TPointerCase{"FullScreenPcx", "--full-screen", "pcx", {0, 0, 320, 200}, 101, 71},
        TPointerCase{"OverTheTopLeftCorner", "--full-screen", "png", {0, 0, 320, 200}, 1, 0},
        TPointerCase{
            "OverTheBottomRightCorner", "--full-screen", "pcx", {0, 0, 320, 200}, 318, 199},
        TPointerCase{
            "AcrossTheAreasEdge", "--area 40,30,100,60", "png", {40, 30, 100, 60}, 139, 31},
        TPointerCase{"OutsideTheArea", "--area 40,30,100,60", "png", {40, 30, 100, 60}, 250, 150}),
    [](const testing::TestParamInfo<TPointerCase>& info) { return std::string(info.param.Name); });

// The desktop entry's actions that capture to the clipboard, run as the
// desktop runs them (the program's name in their Exec replaced by the built
// one) on a desktop with two monitors and an active window: each leaves the
// picture of its rectangle on the clipboard (the pointer's box aside, where
// the action draws it).
TEST(CaptureModes, TheDesktopEntrysCaptureActionsPutTheirRectangleOnTheClipboard) {
    kvtest::TXvfbServer server(640, 480, 24);
    RunCommand("xrandr --setmonitor LEFT 300/80x480/130+0+0 none 2>&1");
    RunCommand("xrandr --setmonitor RIGHT 340/90x480/130+300+0 none 2>&1");
    kvtest::TempDir home;
    kvtest::TWindowManager manager(home.Path().string());
    kvtest::TRootPicture picture(75u);
    const TTestWindow window(160, 100, 76u);
    ASSERT_TRUE(WaitUntilActive(window.Id()));
    RunCommand("xdotool mousemove --sync 500 400");
    const std::vector<std::pair<std::string, TBox>> monitors = ListedMonitors();
    ASSERT_FALSE(monitors.empty());
    int rw = 0, rh = 0;
    const std::vector<uint32_t> root = RootAsImported(home, &rw, &rh);
    ASSERT_EQ(rw, 640);
    const auto shown = [&](int x, int y) { return root[size_t(y) * 640 + size_t(x)]; };

    // Exec lines of the actions, by action name.
    std::ifstream entry(std::string(KORVALET_DESKTOP_DIR) + "/korvalet.desktop");
    std::map<std::string, std::string> execs;
    std::string action;
    for (std::string line; std::getline(entry, line);) {
        if (line.rfind("[Desktop Action ", 0) == 0)
            action = line.substr(16, line.size() - 17);
        else if (!action.empty() && line.rfind("Exec=korvalet ", 0) == 0)
            execs[action] = line.substr(14);
    }
    struct TAction {
        const char* Name;
        TBox Box;
        bool Pointer;
    };
    for (const TAction& a : {TAction{"FullScreen", {0, 0, 640, 480}, false},
                             TAction{"Window", FrameOf(window.Id()), false},
                             TAction{"FirstMonitor", monitors[0].second, false},
                             TAction{"FullScreenWithPointer", {0, 0, 640, 480}, true}}) {
        SCOPED_TRACE(a.Name);
        ASSERT_EQ(execs.count(a.Name), 1u);
        const TRun run = Korvalet(execs[a.Name]);
        ASSERT_EQ(run.status, 0) << run.said;
        const std::string file = home.File("clipboard.png");
        RunCommand("timeout 10 xclip -selection clipboard -o -t image/png > '" + file + "'");
        int w = 0, h = 0;
        const std::vector<uint32_t> clip = kvtest::DecodeWithImageMagick(file, &w, &h);
        ASSERT_EQ(w, a.Box.Width);
        ASSERT_EQ(h, a.Box.Height);
        int wrong = 0, nearPointer = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool differs =
                    clip[size_t(y) * size_t(w) + size_t(x)] != shown(a.Box.X + x, a.Box.Y + y);
                const bool near =
                    std::abs(a.Box.X + x - 500) < 64 && std::abs(a.Box.Y + y - 400) < 64;
                (near ? nearPointer : wrong) += differs;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(nearPointer > 0, a.Pointer);
    }
    // Another program takes the clipboard over; the last server then ends.
    RunCommand("printf taken | timeout 5 xclip -loops 1 -selection clipboard -i >/dev/null 2>&1");
}

} // namespace

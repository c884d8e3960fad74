// The X screen backend against private Xvfb servers of each depth, with and
// without shared memory: what it grabs and reads is what the server shows.
#include "RootPicture.h"
#include "XvfbServer.h"

#include "platform/core/Backends.h"
#include "platform/core/Bitmap.h"
#include "platform/core/DeviceContext.h"
#include "platform/x11/X11Screen.h"
#include "support/ExceptionText.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// One parameter set: the server depth (8, 16 or 24) and whether the screen is opened to use shared
// memory.
struct TScreenCase {
    int Depth;
    bool SharedMemory;
};

// Builds the test-name suffix, e.g. {16, false} gives Depth16GetImage.
std::string CaseName(const testing::TestParamInfo<TScreenCase>& info) {
    return "Depth" + std::to_string(info.param.Depth) +
           (info.param.SharedMemory ? "Shm" : "GetImage");
}

class X11ScreenTest : public testing::TestWithParam<TScreenCase> {
protected:
    // The server comes first because it sets DISPLAY, which Open(nullptr) then connects to;
    // InstallBackends returns the backends it replaced, kept for TearDown.
    void SetUp() override {
        server_ = std::make_unique<kvtest::TXvfbServer>(320, 200, GetParam().Depth);
        picture_ = std::make_unique<kvtest::TRootPicture>(20240611u + GetParam().Depth);
        screen_ = plat::TX11Screen::Open(nullptr, GetParam().SharedMemory);
        previous_ = plat::InstallBackends(plat::TBackends{screen_.get()});
    }
    // Undoes SetUp in reverse: the earlier backends go back before the screen is freed, and the
    // server stops only after the screen has dropped its connection.
    void TearDown() override {
        plat::InstallBackends(previous_);
        screen_.reset();
        picture_.reset();
        server_.reset();
    }
    // The stored pixel value of a device bitmap at (x, y).
    static unsigned long StoredPixel(const plat::TBitmap& bitmap, int x, int y) {
        const uint8_t* row = bitmap.ScanLine(y);
        // Pixels are assembled low byte first; a 32-bit pixel keeps only its three low bytes, so
        // bytes 0x10 0x20 0x30 0xFF give 0x302010.
        switch (bitmap.BitsPerPixel()) {
        case 8:
            return row[x];
        case 16:
            return row[2 * x] | (row[2 * x + 1] << 8);
        default:
            return row[4 * x] | (row[4 * x + 1] << 8) | (unsigned long)(row[4 * x + 2]) << 16;
        }
    }
    std::unique_ptr<kvtest::TXvfbServer> server_;
    std::unique_ptr<kvtest::TRootPicture> picture_;
    std::unique_ptr<plat::TX11Screen> screen_;
    plat::TBackends previous_;
};

TEST_P(X11ScreenTest, DescribesTheServersScreen) {
    const plat::TScreenDescription& d = screen_->Description();
    EXPECT_EQ(d.Width, 320);
    EXPECT_EQ(d.Height, 200);
    // A depth-24 server stores each pixel in 32 bits; depths 8 and 16 use their own depth.
    EXPECT_EQ(d.BitsPerPixel, GetParam().Depth == 24 ? 32 : GetParam().Depth);
    EXPECT_EQ(screen_->UsesSharedMemory(), GetParam().SharedMemory);
}

TEST_P(X11ScreenTest, GrabHoldsTheServersPixelsInTheScreensFormat) {
    plat::TBitmap bitmap;
    screen_->Grab(plat::Rect(0, 0, 320, 200), bitmap);
    ASSERT_EQ(bitmap.Width(), 320);
    ASSERT_EQ(bitmap.Height(), 200);
    EXPECT_EQ(bitmap.PixelFormat(), plat::pfDevice);
    EXPECT_EQ(bitmap.BitsPerPixel(), GetParam().Depth == 24 ? 32 : GetParam().Depth);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            wrong += StoredPixel(bitmap, x, y) != picture_->Pixel(x, y);
    EXPECT_EQ(wrong, 0);
}

TEST_P(X11ScreenTest, GrabOfARectangleStartsAtItsCorner) {
    plat::TBitmap bitmap;
    // Rect(10, 20, 110, 70) is left, top, right, bottom: 110 − 10 = 100 wide and 70 − 20 = 50
    // high, starting at screen pixel (10, 20).
    screen_->Grab(plat::Rect(10, 20, 110, 70), bitmap);
    ASSERT_EQ(bitmap.Width(), 100);
    ASSERT_EQ(bitmap.Height(), 50);
    int wrong = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            wrong += StoredPixel(bitmap, x, y) != picture_->Pixel(x + 10, y + 20);
    EXPECT_EQ(wrong, 0);
}

TEST_P(X11ScreenTest, GrabOutsideTheScreenIsRefused) {
    plat::TBitmap bitmap;
    // The right edge 330 lies past the 320-pixel width, so the grab must throw rather than return.
    EXPECT_NE(kvtest::MessageOf([&] { screen_->Grab(plat::Rect(300, 0, 330, 10), bitmap); }),
              "(no exception)");
}

// A 32-bit screen lends the server's rows: the bytes a grab puts in the
// bitmap, row for row. Other depths, and pixels drawn over the screen, lend
// nothing, so the caller grabs.
TEST_P(X11ScreenTest, LentRowsAreTheGrabsBytesWhereTheScreenIsThirtyTwoBits) {
    const plat::TRect rect = plat::Rect(10, 20, 110, 70);
    plat::TBitmap grabbed;
    screen_->Grab(rect, grabbed);
    const bool thirtyTwo = GetParam().Depth == 24;
    {
        const std::unique_ptr<plat::IRowSource> lent = screen_->LendRows(rect);
        // Rows are lent exactly when the screen is 32 bits, which here means depth 24.
        ASSERT_EQ(lent != nullptr, thirtyTwo);
        if (lent) {
            EXPECT_EQ(lent->Width(), 100);
            EXPECT_EQ(lent->Height(), 50);
            EXPECT_EQ(lent->Layout().Order, plat::TRowOrder::Bgr);
            EXPECT_EQ(lent->Layout().Bits, 32);
            // Bottom up as well as top down: the rows lie in place.
            for (int y = 49; y >= 0; --y)
                EXPECT_EQ(std::memcmp(lent->Row(y, nullptr), grabbed.ScanLine(y), 100 * 4), 0)
                    << "row " << y;
        }
    }
    const uint8_t white[4] = {255, 255, 255, 0};
    // Drawing one pixel over the screen is enough to stop any further lending for the same
    // rectangle.
    screen_->Write(12, 22, 1, 1, white);
    EXPECT_EQ(screen_->LendRows(rect), nullptr);
    // Outside the screen, lending throws instead of giving nullptr.
    EXPECT_NE(kvtest::MessageOf([&] { screen_->LendRows(plat::Rect(300, 0, 330, 10)); }),
              "(no exception)");
}

TEST_P(X11ScreenTest, ReadGivesTheShownColoursAndBlackOffTheScreen) {
    // 20 × 10 pixels straddling the bottom-right corner.
    std::vector<uint8_t> bgrx(20 * 10 * 4, 0xAA);
    // The buffer is prefilled with 0xAA so black off the screen must be written by Read, not left
    // over; the area runs from (310, 195) to (330, 205).
    screen_->Read(310, 195, 20, 10, bgrx.data());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const uint8_t* p = &bgrx[(size_t(y) * 20 + x) * 4];
            // Bytes are blue, green, red, padding; they are packed as 0xRRGGBB to match Color.
            const uint32_t got = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            // Only x < 10 and y < 5 land on the 320 × 200 screen, 50 of the 200 pixels; the rest
            // must read 0.
            const bool on = 310 + x < 320 && 195 + y < 200;
            EXPECT_EQ(got, on ? picture_->Color(310 + x, 195 + y) : 0u) << x << "," << y;
        }
}

TEST_P(X11ScreenTest, SystemPaletteIsTheColormapOnlyOnAColormappedScreen) {
    const std::vector<plat::TPaletteEntry> palette = screen_->SystemPalette();
    if (GetParam().Depth != 8) {
        EXPECT_TRUE(palette.empty());
        return;
    }
    // An 8-bit screen gives one entry per index, compared as 0xRRGGBB with the picture's colormap.
    ASSERT_EQ(palette.size(), 256u);
    for (size_t i = 0; i < 256; ++i) {
        const uint32_t c = uint32_t(palette[i].peRed) << 16 | uint32_t(palette[i].peGreen) << 8 |
                           palette[i].peBlue;
        EXPECT_EQ(c, picture_->Colormap()[i]) << i;
    }
}

TEST_P(X11ScreenTest, FocusFrameDrawnTwiceLeavesNoTraceAndNeverTouchesTheDesktop) {
    plat::HDC dc = plat::GetDC(nullptr);
    plat::DrawFocusRect(dc, plat::Rect(5, 5, 60, 40));
    std::vector<uint8_t> framed(320 * 200 * 4), clean(320 * 200 * 4);
    screen_->Read(0, 0, 320, 200, framed.data());
    // Drawing the same focus frame a second time must remove it, so the first Read shows it and
    // the second must match the picture again.
    plat::DrawFocusRect(dc, plat::Rect(5, 5, 60, 40));
    plat::ReleaseDC(nullptr, dc);
    screen_->Read(0, 0, 320, 200, clean.data());
    EXPECT_NE(framed, clean); // the frame showed while it was drawn
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t* p = &clean[(size_t(y) * 320 + x) * 4];
            wrong += (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) != picture_->Color(x, y);
        }
    EXPECT_EQ(wrong, 0);
    // The server's own pixels were never drawn on.
    plat::TBitmap bitmap;
    // A second screen with its own connection grabs the server afresh; the frame's corner at (5,
    // 5) must still hold the picture's pixel.
    auto fresh = plat::TX11Screen::Open(nullptr, GetParam().SharedMemory);
    fresh->Grab(plat::Rect(0, 0, 320, 200), bitmap);
    EXPECT_EQ(StoredPixel(bitmap, 5, 5), picture_->Pixel(5, 5));
}

// Shared-memory segments that this process made and that still exist.
int SegmentsOfThisProcess() {
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line); // the heading
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, creator = 0;
        // Columns of /proc/sysvipc/shm run key, shmid, perms, size, cpid, so the fifth field is
        // the creating process.
        fields >> key >> id >> perms >> size >> creator;
        count += creator == long(getpid());
    }
    return count;
}

// The server drops its attachment when the connection closes, and the
// segment, marked for removal, goes with it.
TEST_P(X11ScreenTest, ClosingLeavesNoSharedSegmentBehind) {
    plat::TBitmap bitmap;
    screen_->Grab(plat::Rect(0, 0, 320, 200), bitmap);
    // A shared-memory grab keeps one segment alive for the screen; the GetImage path makes none.
    EXPECT_EQ(SegmentsOfThisProcess(), GetParam().SharedMemory ? 1 : 0);
    // The backends are restored before the screen goes, as in TearDown, which later finds screen_
    // already null.
    plat::InstallBackends(previous_);
    screen_.reset();
    // The server detaches on its own time after the connection closes, so the count is polled
    // instead of read once.
    EXPECT_TRUE(kvtest::WaitUntil([] { return SegmentsOfThisProcess() == 0; }))
        << SegmentsOfThisProcess() << " segments left";
}

// Each depth with and without shared memory: six cases.
INSTANTIATE_TEST_SUITE_P(Depths, X11ScreenTest,
                         testing::Values(TScreenCase{24, true}, TScreenCase{24, false},
                                         TScreenCase{16, true}, TScreenCase{16, false},
                                         TScreenCase{8, true}, TScreenCase{8, false}),
                         CaseName);

TEST(X11ScreenOpen, WithoutADisplaySaysWhatIsNeeded) {
    const char* display = std::getenv("DISPLAY");
    // The values are copied because the strings getenv returned may change once unsetenv runs.
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string savedWayland = wayland ? wayland : "";
    unsetenv("WAYLAND_DISPLAY");
    // With neither variable set, Open must throw a message naming a desktop session and xvfb-run.
    const std::string message = kvtest::MessageOf([] { plat::TX11Screen::Open(); });
    EXPECT_NE(message.find("desktop session"), std::string::npos) << message;
    EXPECT_NE(message.find("xvfb-run"), std::string::npos) << message;
    // With only WAYLAND_DISPLAY set, the message must mention Wayland.
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    const std::string onWayland = kvtest::MessageOf([] { plat::TX11Screen::Open(); });
    EXPECT_NE(onWayland.find("Wayland"), std::string::npos) << onWayland;
    if (savedWayland.empty())
        unsetenv("WAYLAND_DISPLAY");
    else
        setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
    // DISPLAY is restored only if it was set; otherwise it stays unset.
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}

} // namespace

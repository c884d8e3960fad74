// The compositor's copy of the desktop read in place: rows of a rectangle
// over outputs of both byte orders, upside-down frames, gaps between outputs,
// the same bytes as the bitmap made of it, and the screen that lends them
// for its first read only.
#include "platform/wayland/CopiedDesktop.h"
#include "platform/wayland/WaylandScreen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The desktop's pixel (x, y) as B, G, R: told apart across the picture.
void PixelAt(int32_t x, int32_t y, uint8_t* bgr) {
    bgr[0] = uint8_t(x * 7 + 1), bgr[1] = uint8_t(y * 5 + 2), bgr[2] = uint8_t(x + y * 3);
}

// A frame at (left, top), width x height, written as a compositor would: the
// given byte order, rows upside down if told, and padding at each row's end.
plat::TCopiedFrame MakeFrame(int32_t left, int32_t top, int32_t width, int32_t height, bool swapped,
                             bool bottomUp) {
    const size_t stride = size_t(width) * 4 + 12;
    auto bytes = std::make_shared<std::vector<uint8_t>>(stride * size_t(height), 0xAA);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* at =
                bytes->data() + size_t(bottomUp ? height - 1 - y : y) * stride + size_t(x) * 4;
            PixelAt(left + x, top + y, at);
            if (swapped) std::swap(at[0], at[2]);
            at[3] = 0x5A;
        }
    return {plat::Rect(left, top, left + width, top + height),
            bytes->data(),
            stride,
            swapped,
            bottomUp,
            bytes};
}

// Two outputs side by side, the second shorter, swapped and upside down:
// below it a gap no output covers.
std::shared_ptr<plat::TCopiedDesktop> TwoOutputs() {
    return std::make_shared<plat::TCopiedDesktop>(
        50, 30,
        std::vector<plat::TCopiedFrame>{MakeFrame(0, 0, 30, 30, false, false),
                                        MakeFrame(30, 0, 20, 12, true, true)});
}

// Checks every row of rect as a source lends it: the desktop's pixels, black
// in the gap; returns how many rows came in place (not in scratch).
int CheckRows(plat::IRowSource& rows, const plat::TRect& rect) {
    EXPECT_EQ(rows.Width(), rect.Width());
    EXPECT_EQ(rows.Height(), rect.Height());
    EXPECT_EQ(rows.Layout().Order, plat::TRowOrder::Bgr);
    EXPECT_EQ(rows.Layout().Bits, 32);
    std::vector<uint8_t> scratch(size_t(rect.Width()) * 4);
    int inPlace = 0;
    for (int32_t y = 0; y < rect.Height(); ++y) {
        const uint8_t* row = rows.Row(y, scratch.data());
        inPlace += row != scratch.data();
        for (int32_t x = 0; x < rect.Width(); ++x) {
            const int32_t px = rect.Left + x, py = rect.Top + y;
            uint8_t expected[3] = {0, 0, 0};
            if (px < 30 || py < 12) PixelAt(px, py, expected);
            EXPECT_EQ(0, std::memcmp(row + size_t(x) * 4, expected, 3))
                << "pixel " << px << "," << py;
        }
    }
    return inPlace;
}

struct TRowsCase {
    const char* name;
    plat::TRect rect;
    int inPlace; // rows read in place
};

class CopiedDesktopRows : public testing::TestWithParam<TRowsCase> {};

TEST_P(CopiedDesktopRows, AreTheDesktopsPixelsInPlaceWhereOneFrameHoldsThem) {
    const TRowsCase& c = GetParam();
    const auto rows = plat::LendDesktopRows(TwoOutputs(), c.rect);
    EXPECT_EQ(CheckRows(*rows, c.rect), c.inPlace);
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, CopiedDesktopRows,
    testing::Values(TRowsCase{"FirstOutput", plat::Rect(3, 4, 20, 25), 21},
                    TRowsCase{"AcrossBoth", plat::Rect(25, 2, 45, 20), 0},
                    TRowsCase{"SwappedUpsideDown", plat::Rect(31, 1, 50, 12), 0},
                    TRowsCase{"GapOnly", plat::Rect(35, 15, 50, 30), 0},
                    TRowsCase{"WholeDesktop", plat::Rect(0, 0, 50, 30), 0}),
    [](const testing::TestParamInfo<TRowsCase>& info) { return std::string(info.param.name); });

TEST(CopiedDesktop, TheBitmapMadeOfItHoldsTheSameRows) {
    const auto desktop = TwoOutputs();
    const std::unique_ptr<plat::TBitmap> bitmap = desktop->ToBitmap();
    ASSERT_EQ(bitmap->Width(), 50);
    ASSERT_EQ(bitmap->Height(), 30);
    std::vector<uint8_t> fromBitmap(50 * 4), scratch(50 * 4);
    for (int32_t y = 0; y < 30; ++y) {
        bitmap->ReadBGRX(0, y, 50, 1, fromBitmap.data());
        const uint8_t* lent = desktop->Row(0, y, 50, scratch.data());
        for (int32_t x = 0; x < 50; ++x)
            EXPECT_EQ(0, std::memcmp(fromBitmap.data() + x * 4, lent + x * 4, 3))
                << "pixel " << x << "," << y;
    }
}

// The screen of the command line, taken through the compositor's copy.
struct TScreenOverCopy {
    int taken = 0;
    std::unique_ptr<plat::TWaylandScreen> screen = plat::TWaylandScreen::TakeNow(
        [this] {
            ++taken;
            auto picture = std::make_unique<plat::TBitmap>();
            picture->SetSize(50, 30);
            return picture;
        },
        [] { return std::make_unique<plat::TCopiedDesktop>(*TwoOutputs()); });
};

TEST(CopiedDesktop, TheScreenLendsItsRowsForTheFirstReadOnly) {
    TScreenOverCopy over;
    EXPECT_EQ(over.screen->Description().Width, 50);
    EXPECT_EQ(over.screen->Description().Height, 30);
    EXPECT_EQ(over.screen->LendRows(plat::Rect(0, 0, 51, 30)), nullptr); // outside
    const plat::TRect rect = plat::Rect(10, 5, 40, 25);
    const auto rows = over.screen->LendRows(rect);
    ASSERT_NE(rows, nullptr);
    CheckRows(*rows, rect);
    EXPECT_EQ(over.screen->LendRows(rect), nullptr);
    EXPECT_EQ(over.taken, 0);
}

TEST(CopiedDesktop, AScreenDrawnOnOrReadFirstLendsNothing) {
    TScreenOverCopy drawn;
    const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0};
    drawn.screen->Write(1, 1, 1, 1, white);
    EXPECT_EQ(drawn.screen->LendRows(plat::Rect(0, 0, 10, 10)), nullptr);

    // A read takes the copy as a bitmap, without another picture.
    TScreenOverCopy read;
    uint8_t pixel[4];
    read.screen->Read(35, 3, 1, 1, pixel);
    uint8_t expected[3];
    PixelAt(35, 3, expected);
    EXPECT_EQ(0, std::memcmp(pixel, expected, 3));
    EXPECT_EQ(read.taken, 0);
    EXPECT_EQ(read.screen->LendRows(plat::Rect(0, 0, 10, 10)), nullptr);
}

} // namespace

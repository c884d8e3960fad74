// The Wayland screen over the pictures it is handed (the portal's, in the
// program): which picture each read sees, exact pixels and black outside,
// focus frames that undo themselves, and the overlay's surface.
#include "platform/wayland/WaylandScreen.h"
#include "platform/core/Bitmap.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ScreenSurface.h"
#include "support/ExceptionText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A picture whose pixel (x, y) is (B, G, R) = (x, y, serial): each picture
// handed out is told apart by its serial.
uint32_t PixelOf(int32_t x, int32_t y, int serial) {
    // For example, PixelOf(5, 6, 1) is 0x00010605. Each field is masked to one byte, and the top
    // byte is always zero.
    return uint32_t(x & 0xFF) | uint32_t(y & 0xFF) << 8 | uint32_t(serial & 0xFF) << 16;
}

// Take hands out a lambda that captures this, so a TPictures must outlive any screen it feeds.
// Each test declares it before the screen for that reason.
struct TPictures {
    int32_t width = 40, height = 30;
    int taken = 0;
    plat::TWaylandScreen::TTakePicture Take() {
        return [this] {
            // taken is raised before the pixels are written, so the first picture carries serial
            // 1, the second serial 2, and so on.
            ++taken;
            auto picture = std::make_unique<plat::TBitmap>();
            picture->SetSize(width, height);
            std::vector<uint32_t> row(static_cast<size_t>(width));
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x)
                    row[size_t(x)] = PixelOf(x, y, taken);
                picture->WriteBGRX(0, y, width, 1, reinterpret_cast<const uint8_t*>(row.data()));
            }
            return picture;
        };
    }
};

std::vector<uint32_t> ReadRect(plat::IScreen& screen, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The buffer is pre-filled so that a pixel Read left unwritten would not pass for the black 0
    // expected outside the picture.
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0xDEADBEEF);
    screen.Read(x, y, w, h, reinterpret_cast<uint8_t*>(pixels.data()));
    return pixels;
}

uint32_t ReadPixel(plat::IScreen& screen, int32_t x, int32_t y) {
    return ReadRect(screen, x, y, 1, 1)[0];
}

// TakeNow takes one picture at once, and the first read uses it without taking another. The second
// read takes picture 2.
TEST(WaylandScreen, ThePictureTakenAtOpeningServesTheFirstReadOnly) {
    TPictures pictures;
    const auto screen = plat::TWaylandScreen::TakeNow(pictures.Take());
    EXPECT_EQ(pictures.taken, 1);
    EXPECT_EQ(screen->Description().Width, 40);
    EXPECT_EQ(screen->Description().Height, 30);
    EXPECT_EQ(screen->Description().BitsPerPixel, 32);
    EXPECT_EQ(ReadPixel(*screen, 5, 6), PixelOf(5, 6, 1));
    EXPECT_EQ(pictures.taken, 1);
    // A later capture sees the desktop as it is then.
    EXPECT_EQ(ReadPixel(*screen, 5, 6), PixelOf(5, 6, 2));
    EXPECT_EQ(pictures.taken, 2);
}

// A screen built with a given size takes nothing up front, and each read takes a new picture, so
// the two reads see serials 1 and 2.
TEST(WaylandScreen, AScreenOfAGivenSizeTakesAPictureAtEveryRead) {
    TPictures pictures;
    plat::TWaylandScreen screen(pictures.Take(), 40, 30);
    EXPECT_EQ(pictures.taken, 0);
    EXPECT_EQ(ReadPixel(screen, 0, 0), PixelOf(0, 0, 1));
    EXPECT_EQ(ReadPixel(screen, 39, 29), PixelOf(39, 29, 2));
}

struct TReadCase {
    const char* name;
    int32_t x, y, w, h;
};

class WaylandScreenRead : public testing::TestWithParam<TReadCase> {};

// Outside 40 × 30 every pixel must be 0, colour and fourth byte alike. Inside, the pixels come
// from picture 1, the one taken at opening.
TEST_P(WaylandScreenRead, GivesThePicturesPixelsExactlyAndBlackOutsideIt) {
    const TReadCase& c = GetParam();
    TPictures pictures;
    const auto screen = plat::TWaylandScreen::TakeNow(pictures.Take());
    const std::vector<uint32_t> pixels = ReadRect(*screen, c.x, c.y, c.w, c.h);
    for (int32_t row = 0; row < c.h; ++row)
        for (int32_t col = 0; col < c.w; ++col) {
            const int32_t x = c.x + col, y = c.y + row;
            const bool inside = x >= 0 && y >= 0 && x < 40 && y < 30;
            ASSERT_EQ(pixels[size_t(row) * size_t(c.w) + size_t(col)],
                      inside ? PixelOf(x, y, 1) : 0u)
                << "at " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Rectangles, WaylandScreenRead,
                         testing::Values(TReadCase{"Whole", 0, 0, 40, 30},
                                         TReadCase{"Inside", 10, 20, 7, 5},
                                         TReadCase{"LastPixel", 39, 29, 1, 1},
                                         TReadCase{"OverTheRightAndBottom", 35, 25, 10, 10},
                                         TReadCase{"OverTheLeftAndTop", -3, -2, 6, 5},
                                         TReadCase{"AllOutside", 50, 40, 3, 3}),
                         [](const testing::TestParamInfo<TReadCase>& info) {
                             return std::string(info.param.name);
                         });

// Inverting flips only the three colour bytes (XOR 0x00FFFFFF). The frame stays over later
// pictures until the same pixel is inverted again, so four inversions cancel out. Inverting takes
// no picture, which is why taken is still 2 after the three extra calls.
TEST(WaylandScreen, AFocusFrameDrawnTwiceLeavesNothingOverLaterPictures) {
    TPictures pictures;
    const auto screen = plat::TWaylandScreen::TakeNow(pictures.Take());
    screen->InvertPixel(3, 4);
    // Inverted against the picture taken at opening, with no new picture.
    EXPECT_EQ(ReadPixel(*screen, 3, 4), PixelOf(3, 4, 1) ^ 0x00FFFFFFu);
    EXPECT_EQ(pictures.taken, 1);
    EXPECT_EQ(ReadPixel(*screen, 3, 5), PixelOf(3, 5, 2));
    screen->InvertPixel(3, 4);
    screen->InvertPixel(3, 4);
    screen->InvertPixel(3, 4);
    EXPECT_EQ(pictures.taken, 2);
    // Even times inverted: the next picture shows through unchanged.
    EXPECT_EQ(ReadPixel(*screen, 3, 4), PixelOf(3, 4, 3));
    // Off the screen nothing is drawn.
    screen->InvertPixel(-1, 0);
    screen->InvertPixel(40, 0);
    EXPECT_EQ(ReadPixel(*screen, 39, 0), PixelOf(39, 0, 4));
}

// The two-pixel write starts at x 39, so its second pixel falls at x 40, past the 40-pixel width,
// and is dropped. drawn[0] lies over picture 1 on the first read and over picture 2 on the next.
TEST(WaylandScreen, PixelsWrittenLieOverEveryLaterPicture) {
    TPictures pictures;
    const auto screen = plat::TWaylandScreen::TakeNow(pictures.Take());
    const uint32_t drawn[2] = {0x00123456, 0x00654321};
    screen->Write(39, 7, 2, 1, reinterpret_cast<const uint8_t*>(drawn)); // one pixel off
    EXPECT_EQ(ReadRect(*screen, 38, 7, 2, 1), (std::vector<uint32_t>{PixelOf(38, 7, 1), drawn[0]}));
    EXPECT_EQ(ReadPixel(*screen, 39, 7), drawn[0]);
    EXPECT_EQ(pictures.taken, 2);
}

// Reads through this surface fill with 0x7F, so a 32-bit result of 0x7F7F7F7F cannot come from a
// picture, whose top byte is always zero.
class TRecordingSurface final : public plat::IScreenSurface {
public:
    std::vector<std::string> calls;
    void ReadSurface(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* bgrx) override {
        calls.push_back("read " + std::to_string(x) + "," + std::to_string(y));
        std::memset(bgrx, 0x7F, size_t(w) * size_t(h) * 4);
    }
    void WriteSurface(int32_t x, int32_t y, int32_t, int32_t, const uint8_t*) override {
        calls.push_back("write " + std::to_string(x) + "," + std::to_string(y));
    }
    void InvertSurfacePixel(int32_t x, int32_t y) override {
        calls.push_back("invert " + std::to_string(x) + "," + std::to_string(y));
    }
};

// While a surface is set, reads, writes and inversions all go to it in order, and no picture is
// taken. Once it is cleared, the next read takes picture 1.
TEST(WaylandScreen, WhileTheOverlayIsUpItsSurfaceIsTheScreen) {
    TPictures pictures;
    plat::TWaylandScreen screen(pictures.Take(), 40, 30);
    TRecordingSurface surface;
    screen.SetSurface(&surface);
    EXPECT_EQ(ReadPixel(screen, 1, 2), 0x7F7F7F7Fu);
    const uint32_t pixel = 0;
    screen.Write(3, 4, 1, 1, reinterpret_cast<const uint8_t*>(&pixel));
    screen.InvertPixel(5, 6);
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"read 1,2", "write 3,4", "invert 5,6"}));
    EXPECT_EQ(pictures.taken, 0);
    screen.SetSurface(nullptr);
    EXPECT_EQ(ReadPixel(screen, 1, 2), PixelOf(1, 2, 1));
}

// A bitmap that was never sized counts as an empty picture. TakeNow fails with it at once, and the
// sized screen fails only at its first read.
TEST(WaylandScreen, AnEmptyPictureIsAnError) {
    const plat::TWaylandScreen::TTakePicture empty = [] {
        return std::make_unique<plat::TBitmap>();
    };
    EXPECT_EQ(kvtest::MessageOf([&] { plat::TWaylandScreen::TakeNow(empty); }),
              "Cannot capture the screen: the desktop gave an empty picture");
    plat::TWaylandScreen screen(empty, 40, 30);
    EXPECT_EQ(kvtest::MessageOf([&] { ReadPixel(screen, 0, 0); }),
              "Cannot capture the screen: the desktop gave an empty picture");
}

} // namespace

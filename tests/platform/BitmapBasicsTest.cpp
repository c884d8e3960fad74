#include "platform/core/Bitmap.h"
#include "platform/core/Exceptions.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(BitmapBasics, NewBitmapIsEmptyDeviceWithoutPalette) {
    TBitmap b;
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.PixelFormat(), pfDevice);
    EXPECT_EQ(b.HandleType(), bmDDB);
    EXPECT_EQ(b.Palette(), nullptr);
}

namespace {

// A reader hands on what it read without a copy: the rows move with their
// size, the taker keeps its own format and palette, the source is left empty.
TEST(BitmapBasics, TakePixelsMovesTheRowsAndKeepsTheTakersPalette) {
    plat::TBitmap read;
    read.SetPixelFormat(plat::pf1bit);
    read.SetSize(13, 3);
    read.ScanLine(1)[0] = 0xA5;
    plat::TBitmap taker;
    taker.SetPixelFormat(plat::pf1bit);
    taker.SetPaletteColors({{255, 0, 0, 0}, {0, 0, 255, 0}});
    taker.TakePixels(read);
    EXPECT_EQ(taker.Width(), 13);
    EXPECT_EQ(taker.Height(), 3);
    EXPECT_EQ(taker.ScanLine(1)[0], 0xA5);
    EXPECT_EQ(taker.ColorTable()[0], (plat::TPaletteEntry{255, 0, 0, 0}));
    EXPECT_TRUE(read.Empty());

    plat::TBitmap wide;
    wide.SetPixelFormat(plat::pf24bit);
    wide.SetSize(2, 2);
    EXPECT_THROW(taker.TakePixels(wide), plat::EInvalidGraphicOperation);
    EXPECT_EQ(wide.Width(), 2) << "a refused source keeps its pixels";
}

} // namespace

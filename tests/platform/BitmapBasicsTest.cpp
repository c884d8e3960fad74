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

// The keeper's side of the clipboard hand-over: the picture arrives as a
// Windows bitmap file on a descriptor and goes to the server unchanged.
#include "app/ClipboardKeeper.h"

#include "platform/core/Stream.h"
#include "platform/headless/HeadlessPlatform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// An unnamed in-memory file holding bytes, read from its start.
int FileOf(const std::vector<uint8_t>& bytes) {
    const int fd = memfd_create("keeper-test", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    lseek(fd, 0, SEEK_SET);
    return fd;
}

TEST(ClipboardKeeper, ServesThePictureItReads) {
    plat::headless::THeadlessPlatform platform;
    plat::TBitmap picture;
    picture.SetSize(37, 11); // in the screen's format, as the window hands it over
    std::mt19937 rng(5);
    std::vector<uint8_t> bgrx(size_t(37) * 11 * 4);
    for (size_t i = 0; i < bgrx.size(); ++i)
        bgrx[i] = i % 4 == 3 ? 0 : uint8_t(rng());
    picture.WriteBGRX(0, 0, 37, 11, bgrx.data());
    plat::TMemoryStream file;
    picture.SaveToStream(file);
    const int fd = FileOf(file.Bytes());

    std::vector<uint8_t> served;
    int32_t width = 0, height = 0;
    std::ostringstream err;
    const int status = kv::KeepClipboardPicture(fd, err, [&](const plat::TBitmap& bitmap) {
        width = bitmap.Width();
        height = bitmap.Height();
        served.resize(size_t(width) * height * 4);
        bitmap.ReadBGRX(0, 0, width, height, served.data());
    });
    close(fd);
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_EQ(err.str(), "");
    ASSERT_EQ(width, 37);
    ASSERT_EQ(height, 11);
    for (size_t i = 3; i < bgrx.size(); i += 4)
        served[i] = 0; // the fourth byte carries nothing
    EXPECT_TRUE(served == bgrx);
}

TEST(ClipboardKeeper, WhatIsNoPictureIsRefusedWithAReason) {
    plat::headless::THeadlessPlatform platform;
    for (const char* text : {"", "not a bitmap at all"}) {
        const int fd = FileOf(std::vector<uint8_t>(text, text + std::strlen(text)));
        bool served = false;
        std::ostringstream err;
        EXPECT_EQ(kv::KeepClipboardPicture(fd, err, [&](const plat::TBitmap&) { served = true; }),
                  1);
        close(fd);
        EXPECT_FALSE(served);
        EXPECT_EQ(err.str().rfind("korvalet: ", 0), 0u) << err.str();
        EXPECT_GT(err.str().size(), 12u) << err.str();
    }
}

} // namespace

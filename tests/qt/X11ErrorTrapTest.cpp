// The X error trap against a private Xvfb server.
#include "XvfbServer.h"

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, ...) would clash with the test framework's names.
#include "platform/x11/X11Handles.h"

namespace {

// The trap takes the errors of the requests made while it lives, whether
// they have replies or not, and leaves earlier ones to the handler before it.
int errorsBeforeTheTrap = 0;
int CountError(Display*, XErrorEvent*) {
    ++errorsBeforeTheTrap;
    return 0;
}

TEST(X11ErrorTrap, TakesTheErrorsOfItsOwnRequestsOnly) {
    kvtest::TXvfbServer server(64, 48, 24);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    const Pixmap none = 0x3FFFFF; // no such pixmap: XFreePixmap fails, without a reply
    const auto previous = XSetErrorHandler(CountError);
    errorsBeforeTheTrap = 0;

    XFreePixmap(d, none); // before the trap: the earlier handler's
    {
        plat::TXErrorTrap trap(d);
        EXPECT_EQ(errorsBeforeTheTrap, 1);
        EXPECT_FALSE(trap.Failed());

        XFreePixmap(d, none);
        EXPECT_TRUE(trap.Failed());
        EXPECT_FALSE(trap.Failed()); // told once

        // A failed request with no reply, then one whose reply arrives.
        XFreePixmap(d, none);
        XImage* image = XGetImage(d, root, 0, 0, 1, 1, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        XDestroyImage(image);
        EXPECT_TRUE(trap.Failed());

        EXPECT_EQ(XGetImage(d, none, 0, 0, 1, 1, AllPlanes, ZPixmap), nullptr);
        EXPECT_TRUE(trap.Failed());

        XFreePixmap(d, none); // still the trap's when it ends untold
    }
    XSync(d, False);
    EXPECT_EQ(errorsBeforeTheTrap, 1);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
}

} // namespace

/*
 * Builds the texts for when no X display can be read, choosing between them by WAYLAND_DISPLAY.
 */
#include "platform/x11/SessionMessages.h"

#include <cstdlib>

namespace plat {

std::string NoDisplayMessage() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A non-empty WAYLAND_DISPLAY wins, and the Wayland text replaces the missing-display one.
    if (wayland && *wayland) return WaylandCaptureMessage();
    return "Korvalet needs a graphical desktop session: no X display is set (DISPLAY is empty). "
           "Start it from the desktop, or without one under a virtual X server: "
           "xvfb-run korvalet";
}

std::string WaylandCaptureMessage() {
    return "Cannot capture the screen: this is a Wayland session, and Korvalet reads the screen "
           "through an X server, which cannot see the Wayland desktop (its picture would be "
           "black). Log in to an X11 session to capture the screen.";
}

} // namespace plat

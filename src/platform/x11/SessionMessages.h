#pragma once
// What the program says when the desktop it runs in cannot serve it: no X
// display at all, or a Wayland session whose X server cannot see the desktop.
#include <string>

namespace plat {

// No DISPLAY: names the way out (a desktop session, or xvfb-run).
std::string NoDisplayMessage();
// A Wayland session: reading its X server would give a black picture.
std::string WaylandCaptureMessage();

} // namespace plat

#pragma once
// What an X display tells beyond the screen's pixels: the monitors (RandR
// 1.5), the window manager's active window and its frame (EWMH), and the
// pointer's picture (XFixes). Each raises plat::Exception with a message for
// the user when the display cannot tell it.
#include "platform/core/Screen.h"
#include "platform/x11/X11Handles.h"

#include <vector>

namespace plat {

// The monitors in the order the server lists them, which is the numbering of
// `xrandr --listmonitors`.
std::vector<TMonitor> QueryMonitors(Display* display, Window root);

// The active window (_NET_ACTIVE_WINDOW) as the root window's coordinates:
// its area inside its own border, or with the frame the window manager draws
// around it (_NET_FRAME_EXTENTS, plus the window's border) when withFrame.
TRect QueryActiveWindow(Display* display, Window root, bool withFrame);

// The pointer's current picture (premultiplied), placed at its position
// minus its hotspot.
TPointerPicture QueryPointer(Display* display);

} // namespace plat

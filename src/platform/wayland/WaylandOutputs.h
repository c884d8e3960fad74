#pragma once
// The compositor's outputs and, where it offers wlroots' screencopy, their
// pixels, read over a connection of our own (no toolkit needed). Rectangles
// are in the coordinates of a picture of the whole desktop: the outputs'
// layout scaled by the largest output scale, its top-left corner at (0, 0),
// in device pixels, as the screenshot portal's picture is.
#include "platform/core/Bitmap.h"
#include "platform/core/Screen.h"
#include "platform/wayland/CopiedDesktop.h"

#include <memory>
#include <string>
#include <vector>

namespace plat {

// An output where the compositor places it: logical position and size, and
// its scale factor.
struct TOutputPlace {
    std::string Name;
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    int32_t Scale = 1;
};

// The outputs' rectangles in the desktop picture: the layout moved to
// (0, 0) and scaled by the largest scale.
std::vector<TMonitor> MonitorsInPicture(const std::vector<TOutputPlace>& outputs);

// The outputs in the order the compositor announces them. Raises
// plat::Exception, saying so, when the compositor cannot be reached.
std::vector<TMonitor> WaylandMonitors();

// A picture of the whole desktop copied through screencopy, in device
// pixels, laid out as WaylandMonitors() tells. Null when this road is not
// open: no screencopy, outputs with different scales or turned, a format
// we do not read, or a copy that failed; the portal takes over then.
std::unique_ptr<TBitmap> CopyWaylandDesktop();
// The same copy, its frames left where the compositor wrote them.
std::unique_ptr<TCopiedDesktop> CopyWaylandDesktopFrames();

} // namespace plat

#pragma once
// The compositor's outputs and, where it offers wlroots' screencopy, their
// pixels, read over a connection of our own (no toolkit needed). Rectangles
// are in the coordinates of a picture of the whole desktop: the outputs'
// layout scaled by the largest output scale, its top-left corner at (0, 0),
// in device pixels, as the screenshot portal's picture is.
#include "platform/core/Bitmap.h"
#include "platform/core/Screen.h"

#include <memory>
#include <vector>

namespace plat {

// The outputs in the order the compositor announces them. Raises
// plat::Exception, saying so, when the compositor cannot be reached.
std::vector<TMonitor> WaylandMonitors();

// A picture of the whole desktop copied through screencopy, in device
// pixels, laid out as WaylandMonitors() tells. Null when this road is not
// open: no screencopy, outputs with different scales or turned, a format
// we do not read, or a copy that failed; the portal takes over then.
std::unique_ptr<TBitmap> CopyWaylandDesktop();

} // namespace plat

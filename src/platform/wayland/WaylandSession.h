#pragma once
// What the program knows of a Wayland session before it loads Qt: whether it
// runs in one, whether its compositor can be reached, and what it says when a
// capture there cannot be done.
#include <string>

namespace plat {

// A Wayland session: WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE is "wayland".
bool IsWaylandSession();

// Whether the compositor named by WAYLAND_DISPLAY (a socket name in
// XDG_RUNTIME_DIR, or an absolute path) accepts a connection. Qt aborts the
// process when its Wayland plug-in cannot connect, so this is asked first.
bool WaylandDisplayReachable();

// Neither an X display nor a reachable compositor: names the variables looked
// at and the way out.
std::string NoDesktopMessage();

// The screenshot portal said no. cancelled: the user (or the desktop on the
// user's behalf) cancelled the request; otherwise the desktop ended it
// without a picture. Names the session type and the setting that allows it.
std::string PortalRefusedMessage(bool cancelled);

// No screenshot portal answers on the session bus; detail is the bus's reason.
std::string NoPortalMessage(const std::string& detail);

} // namespace plat

/*
 * Tells, before the toolkit loads, whether this is a Wayland session and whether its compositor
 * accepts a connection, and builds the texts for captures that cannot proceed. It reads only
 * environment variables and opens one socket, which it closes at once.
 */
#include "platform/wayland/WaylandSession.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat {

namespace {
// An unset variable and an empty one both come back as "", so callers cannot tell them apart.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
} // namespace

bool IsWaylandSession() {
    // Either sign is enough: XDG_SESSION_TYPE "wayland" counts even with WAYLAND_DISPLAY unset.
    return !Variable("WAYLAND_DISPLAY").empty() || Variable("XDG_SESSION_TYPE") == "wayland";
}

bool WaylandDisplayReachable() {
    // The compositor's rules: a relative name lives in XDG_RUNTIME_DIR, an
    // unset one is "wayland-0".
    std::string name = Variable("WAYLAND_DISPLAY");
    if (name.empty()) name = "wayland-0";
    std::string path = name;
    // name is never empty here, so name[0] exists; a leading slash marks an absolute path, which
    // is used as it is.
    if (name[0] != '/') {
        const std::string runtime = Variable("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path too long for sun_path, with its terminator, counts as unreachable rather than being
    // cut short.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int result;
    // connect is retried after a signal interrupts it, and the socket is closed either way, since
    // only acceptance is tested.
    do
        result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    while (result != 0 && errno == EINTR);
    close(fd);
    return result == 0;
}

std::string NoDesktopMessage() {
    const std::string wayland = Variable("WAYLAND_DISPLAY");
    // When WAYLAND_DISPLAY is set, the text names it and XDG_RUNTIME_DIR, where the socket was
    // looked for.
    if (!wayland.empty())
        return "Korvalet needs a graphical desktop session: the Wayland compositor \"" + wayland +
               "\" named by WAYLAND_DISPLAY does not answer (is XDG_RUNTIME_DIR \"" +
               Variable("XDG_RUNTIME_DIR") +
               "\" the session's?), and no X display is set (DISPLAY is empty). Start it from "
               "the desktop, or without one under a virtual X server: xvfb-run korvalet";
    return "Korvalet needs a graphical desktop session: no X display is set (DISPLAY is empty) "
           "and no Wayland compositor either (WAYLAND_DISPLAY is empty). Start it from the "
           "desktop, or without one under a virtual X server: xvfb-run korvalet";
}

std::string PortalRefusedMessage(bool cancelled) {
    // cancelled changes only the middle phrase; the rest of the text is the same.
    return std::string("Cannot capture the screen: in this Wayland session the desktop's "
                       "screenshot portal (org.freedesktop.portal.Screenshot) ") +
           (cancelled ? "reports that the request was cancelled"
                      : "refused the request without a picture") +
           ". Allow Korvalet to take screenshots: in GNOME, Settings > Apps > Korvalet > "
           "Screenshots (the portal's permission store, table \"screenshot\"); in KDE Plasma, "
           "System Settings > Application Permissions; on a wlroots desktop (sway...), "
           "install xdg-desktop-portal-wlr and choose it in xdg-desktop-portal's "
           "configuration: org.freedesktop.impl.portal.Screenshot=wlr.";
}

std::string NoPortalMessage(const std::string& detail) {
    // detail is placed inside the parentheses exactly as given.
    return "Cannot capture the screen: this is a Wayland session, where screenshots are taken "
           "through the XDG desktop portal, and no screenshot portal answers on the session "
           "bus (" +
           detail +
           "). Install xdg-desktop-portal and the portal of your desktop "
           "(xdg-desktop-portal-gnome, -kde or -wlr) and log in again.";
}

} // namespace plat

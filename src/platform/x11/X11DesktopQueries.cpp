/*
 * Asks an X display for three things, turning each failure into a plat::Exception for the user. It
 * gets its monitors through RandR, the active window and its frame through root and window
 * properties, and the pointer's picture through XFixes. CardinalProperty reads properties under an
 * error trap, so a window that has closed yields nullopt rather than an X error.
 */
#include "platform/x11/X11DesktopQueries.h"

#include "platform/core/Exceptions.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace plat {

namespace {

// Deleter that lets unique_ptr return Xlib's buffers through XFree.
struct TXFree {
    void operator()(void* p) const { XFree(p); }
};

// The 32-bit items of a window property of the given type; nullopt when the
// window does not have it (or has it in another shape).
std::optional<std::vector<unsigned long>> CardinalProperty(Display* display, Window window,
                                                           const char* name, Atom type) {
    const Atom property = XInternAtom(display, name, False);
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* raw = nullptr;
    TXErrorTrap trap(display);
    // Asks for at most 16 items, since the length counts 32-bit units; any items beyond are
    // dropped, because after is never read.
    const int status = XGetWindowProperty(display, window, property, 0, 16, False, type,
                                          &actualType, &format, &items, &after, &raw);
    // Taken into ownership before the checks, so the buffer is freed on every return.
    const std::unique_ptr<unsigned char, TXFree> data(raw);
    if (trap.Failed() || status != Success || actualType != type || format != 32 || !raw)
        return std::nullopt;
    // Xlib hands 32-bit items over as longs.
    const auto* values = reinterpret_cast<const unsigned long*>(raw);
    return std::vector<unsigned long>(values, values + items);
}

} // namespace

std::vector<TMonitor> QueryMonitors(Display* display, Window root) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor))
        throw Exception("The X server has no RandR extension, which tells the monitors");
    // Below 1.5 raises, for example 1.4; a major version above 1 passes whatever its minor.
    if (major < 1 || (major == 1 && minor < 5))
        throw Exception("The X server's RandR extension is version " + std::to_string(major) + "." +
                        std::to_string(minor) + "; the monitors need version 1.5");
    int count = 0;
    // All monitors, not only those with an active output: the numbers are
    // those `xrandr --listmonitors` prints.
    const std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> monitors(
        XRRGetMonitors(display, root, False, &count), &XRRFreeMonitors);
    std::vector<TMonitor> out;
    // A null list from the server gives an empty vector, not an error.
    for (int i = 0; monitors && i < count; ++i) {
        const XRRMonitorInfo& m = monitors.get()[i];
        TMonitor monitor;
        if (m.name != None) {
            const std::unique_ptr<char, TXFree> name(XGetAtomName(display, m.name));
            if (name) monitor.Name = name.get();
        }
        // For example, 1920x1080 at (1920, 0) spans 1920..3840 by 0..1080.
        monitor.Area = Rect(m.x, m.y, m.x + m.width, m.y + m.height);
        out.push_back(std::move(monitor));
    }
    return out;
}

TRect QueryActiveWindow(Display* display, Window root, bool withFrame) {
    const auto active = CardinalProperty(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // A missing property, an empty one, or window None all raise.
    if (!active || active->empty() || (*active)[0] == None)
        throw Exception("The window manager does not report an active window "
                        "(_NET_ACTIVE_WINDOW); --window needs one that does");
    const Window window = Window((*active)[0]);
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    {
        TXErrorTrap trap(display);
        Window child = None;
        const bool known = XGetWindowAttributes(display, window, &attributes) != 0 &&
                           XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
        if (!known || trap.Failed())
            throw Exception("The active window has closed before it could be captured");
    }
    // Raises unless the window and all its ancestors are mapped.
    if (attributes.map_state != IsViewable) throw Exception("The active window is not shown");
    TRect area = Rect(x, y, x + attributes.width, y + attributes.height);
    if (!withFrame) return area;
    // Without extents the window manager draws no frame of its own.
    unsigned long left = 0, right = 0, top = 0, bottom = 0;
    if (const auto extents = CardinalProperty(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
        extents && extents->size() >= 4) {
        // The extents come in the order left, right, top, bottom.
        left = (*extents)[0], right = (*extents)[1], top = (*extents)[2], bottom = (*extents)[3];
    }
    // A frame is a few hundred pixels at most: anything larger is garbage.
    const auto width = [&](unsigned long extent) {
        // Each side grows by its extent, capped at 4096, plus the border width: a left extent of 4
        // with border 1 moves Left out by 5.
        return int32_t(std::min<unsigned long>(extent, 4096)) + attributes.border_width;
    };
    area.Left -= width(left);
    area.Top -= width(top);
    area.Right += width(right);
    area.Bottom += width(bottom);
    return area;
}

TPointerPicture QueryPointer(Display* display) {
    int event = 0, error = 0;
    if (!XFixesQueryExtension(display, &event, &error))
        throw Exception("The X server has no XFixes extension, which gives the mouse pointer's "
                        "picture");
    // The picture needs version 1 or later, which the client must ask for.
    int major = 0, minor = 0;
    // The returned major and minor are not read afterwards; only the request matters.
    XFixesQueryVersion(display, &major, &minor);
    const std::unique_ptr<XFixesCursorImage, TXFree> image(XFixesGetCursorImage(display));
    if (!image) throw Exception("The X server did not give the mouse pointer's picture");
    TPointerPicture pointer;
    // image->x and image->y give the hotspot's position, so subtracting the hotspot gives the
    // picture's top-left corner.
    pointer.Left = image->x - image->xhot;
    pointer.Top = image->y - image->yhot;
    pointer.Width = image->width;
    pointer.Height = image->height;
    pointer.Bgra.resize(size_t(image->width) * size_t(image->height) * 4);
    // ARGB in the low 32 bits of each long, premultiplied as Render's cursors are.
    for (size_t i = 0; i < size_t(image->width) * size_t(image->height); ++i) {
        // The low 32 bits split into bytes lowest first, so 0xFF112233 becomes 33 22 11 FF: blue
        // first and alpha last.
        const auto argb = uint32_t(image->pixels[i]);
        pointer.Bgra[4 * i + 0] = uint8_t(argb);
        pointer.Bgra[4 * i + 1] = uint8_t(argb >> 8);
        pointer.Bgra[4 * i + 2] = uint8_t(argb >> 16);
        pointer.Bgra[4 * i + 3] = uint8_t(argb >> 24);
    }
    return pointer;
}

} // namespace plat

/*
 * Talks Wayland directly. TConnection binds the outputs, the xdg-output manager, wlr screencopy
 * and shared memory, and learns each output's place, size, scale and transform over two
 * roundtrips. MonitorsInPicture maps the compositor's layout to device-pixel rectangles in the
 * picture by the largest scale. CopyWaylandDesktopFrames copies every output through screencopy
 * into memfd-backed memory of its own. Whenever any condition fails it returns null rather than
 * throwing, so the caller can turn to the portal. CopyWaylandDesktop turns the frames into a
 * bitmap.
 */
#include "platform/wayland/WaylandOutputs.h"

#include "platform/core/Exceptions.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace plat {

namespace {

struct TOutput {
    wl_output* Output = nullptr;
    zxdg_output_v1* XdgOutput = nullptr;
    std::string Name;
    int32_t Scale = 1;
    int32_t Transform = WL_OUTPUT_TRANSFORM_NORMAL;
    // Compositor (logical) layout; from wl_output's geometry and current
    // mode until xdg-output tells better.
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    // Set once xdg-output has sent a logical position or size; from then on wl_output's geometry
    // and mode no longer overwrite the layout.
    bool Logical = false;
    int32_t ModeWidth = 0, ModeHeight = 0;
};

// One connection with the globals we use, released in order.
class TConnection {
public:
    // The first roundtrip delivers the globals, which Global binds. The second delivers the
    // outputs' events and the xdg-output events for objects made in between. A throw inside the
    // try runs Release, because a constructor that throws never reaches the destructor.
    TConnection() {
        display_ = wl_display_connect(nullptr);
        if (!display_)
            throw Exception("Cannot reach the Wayland compositor named by WAYLAND_DISPLAY to "
                            "read its outputs");
        try {
            registry_ = wl_display_get_registry(display_);
            wl_registry_add_listener(registry_, &RegistryListener, this);
            Roundtrip();
            // The xdg outputs can only be asked for after the first roundtrip, once the wl_output
            // objects exist.
            if (xdgOutputs_)
                for (TOutput& output : outputs_) {
                    output.XdgOutput =
                        zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output.Output);
                    zxdg_output_v1_add_listener(output.XdgOutput, &XdgOutputListener, &output);
                }
            Roundtrip();
        } catch (...) {
            Release();
            throw;
        }
    }
    ~TConnection() { Release(); }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    void Roundtrip() {
        if (wl_display_roundtrip(display_) < 0)
            throw Exception("The Wayland compositor ended the connection");
    }
    wl_display* Display() const { return display_; }
    wl_shm* Shm() const { return shm_; }
    zwlr_screencopy_manager_v1* Screencopy() const { return screencopy_; }
    // outputs_ keeps its elements in place: listeners hold their addresses.
    std::vector<TOutput>& Outputs() { return outputs_; }

    // The largest output scale, at least 1 even with no outputs.
    int32_t PictureScale() const {
        int32_t scale = 1;
        for (const TOutput& output : outputs_)
            scale = std::max(scale, output.Scale);
        return scale;
    }
    // Places are kept in output order, so the monitors line up index by index with Outputs().
    // Without xdg-output, a 3840-wide mode at scale 2 becomes a logical width of 1920.
    std::vector<TMonitor> Monitors() const {
        std::vector<TOutputPlace> places;
        for (const TOutput& output : outputs_)
            // Without xdg-output the size is the mode's, in device pixels.
            places.push_back({output.Name, output.X, output.Y,
                              output.Logical ? output.Width : output.Width / output.Scale,
                              output.Logical ? output.Height : output.Height / output.Scale,
                              output.Scale});
        return MonitorsInPicture(places);
    }

private:
    // Objects are destroyed before the globals they came from, and the display is disconnected
    // last. display_ is never null here, because the constructor throws before the try when
    // connecting fails.
    void Release() {
        for (TOutput& output : outputs_) {
            if (output.XdgOutput) zxdg_output_v1_destroy(output.XdgOutput);
            wl_output_destroy(output.Output);
        }
        if (screencopy_) zwlr_screencopy_manager_v1_destroy(screencopy_);
        if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
        if (shm_) wl_shm_destroy(shm_);
        if (registry_) wl_registry_destroy(registry_);
        wl_display_disconnect(display_);
    }

    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version) {
        auto* self = static_cast<TConnection*>(data);
        const std::string_view which = interface;
        // Outputs past MaxOutputs are ignored, so the reserved vector never reallocates under the
        // listeners' pointers. Binding at most version 2 matches the listener, whose later event
        // entries are null.
        if (which == wl_output_interface.name && self->outputs_.size() < MaxOutputs) {
            self->outputs_.emplace_back();
            TOutput& output = self->outputs_.back();
            output.Output = static_cast<wl_output*>(
                wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
            wl_output_add_listener(output.Output, &OutputListener, &output);
        } else if (which == zxdg_output_manager_v1_interface.name && !self->xdgOutputs_) {
            self->xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
                registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
        } else if (which == zwlr_screencopy_manager_v1_interface.name && !self->screencopy_) {
            self->screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1));
        } else if (which == wl_shm_interface.name && !self->shm_) {
            self->shm_ =
                static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        }
    }
    // Outputs that vanish during the short life of the connection are not followed.
    static void GlobalRemove(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener RegistryListener{&Global, &GlobalRemove};

    static void Geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                         const char*, const char*, int32_t transform) {
        auto* output = static_cast<TOutput*>(data);
        output->Transform = transform;
        if (!output->Logical) output->X = x, output->Y = y;
    }
    static void Mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height,
                     int32_t) {
        auto* output = static_cast<TOutput*>(data);
        // Only the current mode counts; other advertised modes are ignored.
        if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
        output->ModeWidth = width, output->ModeHeight = height;
        if (!output->Logical) output->Width = width, output->Height = height;
    }
    static void OutputDone(void*, wl_output*) {}
    static void Scale(void* data, wl_output*, int32_t factor) {
        // Clamped to 1 so that the divisions by Scale in Monitors can never divide by zero.
        static_cast<TOutput*>(data)->Scale = std::max(factor, 1);
    }
    static constexpr wl_output_listener OutputListener{&Geometry, &Mode,   &OutputDone,
                                                       &Scale,    nullptr, nullptr};

    static void LogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        auto* output = static_cast<TOutput*>(data);
        output->X = x, output->Y = y, output->Logical = true;
    }
    static void LogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
        auto* output = static_cast<TOutput*>(data);
        output->Width = width, output->Height = height, output->Logical = true;
    }
    static void XdgDone(void*, zxdg_output_v1*) {}
    static void XdgName(void* data, zxdg_output_v1*, const char* name) {
        static_cast<TOutput*>(data)->Name = name;
    }
    static void XdgDescription(void*, zxdg_output_v1*, const char*) {}
    static constexpr zxdg_output_v1_listener XdgOutputListener{&LogicalPosition, &LogicalSize,
                                                               &XdgDone, &XdgName, &XdgDescription};

    // Enough for any desk; reserved so that listeners' addresses stay put.
    static constexpr size_t MaxOutputs = 64;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    // Reserved once at construction; together with the cap in Global, element addresses stay
    // fixed.
    std::vector<TOutput> outputs_ = [] {
        std::vector<TOutput> outputs;
        outputs.reserve(MaxOutputs);
        return outputs;
    }();
};

// One output's frame: its buffer's description, then ready or failed.
struct TFrame {
    uint32_t Format = 0, Width = 0, Height = 0, Stride = 0;
    bool Described = false, Inverted = false, Ready = false, Failed = false;
};

// The buffer event replaces the whole record with the new description and Described set, clearing
// the other flags. Described ends CopyOutput's first wait.
void FrameBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
                 uint32_t height, uint32_t stride) {
    auto* frame = static_cast<TFrame*>(data);
    *frame = TFrame{format, width, height, stride, true};
}
void FrameFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    // Y_INVERT means the rows were written upside down; it becomes the copied frame's BottomUp.
    static_cast<TFrame*>(data)->Inverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void FrameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<TFrame*>(data)->Ready = true;
}
void FrameFailed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<TFrame*>(data)->Failed = true;
}
constexpr zwlr_screencopy_frame_v1_listener FrameListener{&FrameBuffer, &FrameFlags, &FrameReady,
                                                          &FrameFailed};

// Shared memory the compositor copies into, unmapped and closed on the way
// out; its buffer object goes first, while the connection is open.
class TSharedBuffer {
public:
    // Size is stride times height, e.g. 7680 by 1080 gives 8294400 bytes. Any failed step returns
    // early with no buffer object, which CopyOutput checks.
    TSharedBuffer(wl_shm* shm, const TFrame& frame) : size_(size_t(frame.Stride) * frame.Height) {
        fd_ = memfd_create("korvalet-screencopy", MFD_CLOEXEC);
        if (fd_ < 0 || ftruncate(fd_, off_t(size_)) != 0) return;
        void* map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (map == MAP_FAILED) return;
        data_ = static_cast<uint8_t*>(map);
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd_, int32_t(size_));
        buffer_ = wl_shm_pool_create_buffer(pool, 0, int32_t(frame.Width), int32_t(frame.Height),
                                            int32_t(frame.Stride), frame.Format);
        // Only the pool is destroyed here; the buffer made from it stays usable.
        wl_shm_pool_destroy(pool);
    }
    // The buffer object goes first, while the connection is still open, then the mapping and the
    // descriptor.
    ~TSharedBuffer() {
        DestroyBuffer();
        if (data_) munmap(data_, size_);
        if (fd_ >= 0) close(fd_);
    }
    void DestroyBuffer() {
        if (buffer_) wl_buffer_destroy(buffer_);
        buffer_ = nullptr;
    }
    TSharedBuffer(const TSharedBuffer&) = delete;
    TSharedBuffer& operator=(const TSharedBuffer&) = delete;
    wl_buffer* Buffer() const { return buffer_; }
    const uint8_t* Data() const { return data_; }

private:
    size_t size_;
    int fd_ = -1;
    uint8_t* data_ = nullptr;
    wl_buffer* buffer_ = nullptr;
};

// Copies one output's frame into shared memory of its own, to lie at at in
// the picture. Null when this road cannot give it.
std::optional<TCopiedFrame> CopyOutput(TConnection& connection, const TOutput& output,
                                       const TRect& at) {
    // The listener holds frame's address, so every return goes through done, which destroys the
    // request while frame still exists.
    TFrame frame;
    zwlr_screencopy_frame_v1* request =
        zwlr_screencopy_manager_v1_capture_output(connection.Screencopy(), 0, output.Output);
    zwlr_screencopy_frame_v1_add_listener(request, &FrameListener, &frame);
    const auto done = [&](std::optional<TCopiedFrame> result) {
        zwlr_screencopy_frame_v1_destroy(request);
        return result;
    };
    // Events are dispatched until the compositor has described the buffer it wants or has failed
    // the frame.
    while (!frame.Described && !frame.Failed)
        if (wl_display_dispatch(connection.Display()) < 0) return done(std::nullopt);
    // Little-endian x/a, R, G, B words are our B, G, R, x bytes; the
    // red-blue swapped ones are swapped as they are read. Other formats: the
    // portal.
    const bool swapped =
        frame.Format == WL_SHM_FORMAT_XBGR8888 || frame.Format == WL_SHM_FORMAT_ABGR8888;
    const bool direct =
        frame.Format == WL_SHM_FORMAT_XRGB8888 || frame.Format == WL_SHM_FORMAT_ARGB8888;
    // Refused unless the format is one of the four 32-bit ones and the frame exactly fills its
    // place, with rows of at least width * 4 bytes. A 1920-wide place needs a frame 1920 wide with
    // a stride of at least 7680.
    if (frame.Failed || (!swapped && !direct) || int32_t(frame.Width) != at.Width() ||
        int32_t(frame.Height) != at.Height() || frame.Stride < frame.Width * 4)
        return done(std::nullopt);
    auto shared = std::make_shared<TSharedBuffer>(connection.Shm(), frame);
    if (!shared->Buffer()) return done(std::nullopt);
    zwlr_screencopy_frame_v1_copy(request, shared->Buffer());
    // The copy is waited for in the same way; a failed frame or a lost connection gives null.
    while (!frame.Ready && !frame.Failed)
        if (wl_display_dispatch(connection.Display()) < 0) return done(std::nullopt);
    if (frame.Failed) return done(std::nullopt);
    // Once the copy is ready the buffer object is no longer needed, but the mapping stays for
    // reading.
    shared->DestroyBuffer();
    // The shared buffer goes in as Keeper, so Pixels stay mapped as long as any copy of the frame
    // lives.
    return done(TCopiedFrame{at, shared->Data(), frame.Stride, swapped, frame.Inverted, shared});
}

} // namespace

std::vector<TMonitor> MonitorsInPicture(const std::vector<TOutputPlace>& outputs) {
    int32_t left = std::numeric_limits<int32_t>::max(), top = left, scale = 1;
    for (const TOutputPlace& output : outputs) {
        left = std::min(left, output.X);
        top = std::min(top, output.Y);
        scale = std::max(scale, output.Scale);
    }
    std::vector<TMonitor> monitors;
    for (const TOutputPlace& output : outputs) {
        const int32_t x = (output.X - left) * scale, y = (output.Y - top) * scale;
        monitors.push_back(
            {output.Name, Rect(x, y, x + output.Width * scale, y + output.Height * scale)});
    }
    return monitors;
}

std::vector<TMonitor> WaylandMonitors() {
    TConnection connection;
    // No outputs is an error here, unlike in the copy, which returns null.
    if (connection.Outputs().empty()) throw Exception("The Wayland compositor tells no outputs");
    return connection.Monitors();
}

std::unique_ptr<TCopiedDesktop> CopyWaylandDesktopFrames() {
    // The optional lets a failed connection, and only that, be caught and answered with null.
    std::optional<TConnection> reached;
    try {
        reached.emplace();
    } catch (const Exception&) {
        return nullptr; // the portal may still answer, and says what it lacks
    }
    TConnection& connection = *reached;
    if (!connection.Screencopy() || !connection.Shm() || connection.Outputs().empty())
        return nullptr;
    // All outputs must share one scale and the normal transform; otherwise null sends the caller
    // to the portal.
    const int32_t scale = connection.PictureScale();
    for (const TOutput& output : connection.Outputs())
        if (output.Scale != scale || output.Transform != WL_OUTPUT_TRANSFORM_NORMAL) return nullptr;
    const std::vector<TMonitor> monitors = connection.Monitors();
    int32_t width = 0, height = 0;
    // The picture spans up to the farthest right and bottom edges of the monitors.
    for (const TMonitor& monitor : monitors) {
        width = std::max(width, monitor.Area.Right);
        height = std::max(height, monitor.Area.Bottom);
    }
    std::vector<TCopiedFrame> frames;
    for (size_t i = 0; i < monitors.size(); ++i) {
        std::optional<TCopiedFrame> frame =
            CopyOutput(connection, connection.Outputs()[i], monitors[i].Area);
        // One output that cannot be copied drops the whole copy; frames already taken are freed
        // with the vector.
        if (!frame) return nullptr;
        frames.push_back(std::move(*frame));
    }
    return std::make_unique<TCopiedDesktop>(width, height, std::move(frames));
}

std::unique_ptr<TBitmap> CopyWaylandDesktop() {
    const std::unique_ptr<TCopiedDesktop> desktop = CopyWaylandDesktopFrames();
    // Null when the frames could not be copied, so the caller can turn to the portal.
    return desktop ? desktop->ToBitmap() : nullptr;
}

} // namespace plat

#include "platform/x11/X11Handles.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>

namespace plat {

std::unique_ptr<TShmSegment> TShmSegment::Create(Display* display, size_t bytes) {
    if (!XShmQueryExtension(display)) return nullptr;
    std::unique_ptr<TShmSegment> segment(new TShmSegment(display, bytes));
    XShmSegmentInfo& info = segment->info_;
    info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info.shmid < 0) return nullptr;
    void* address = shmat(info.shmid, nullptr, 0);
    // Marked for removal at once: the segment goes away with its last
    // attachment, whatever way this process ends.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) {
        info.shmid = -1;
        return nullptr;
    }
    info.shmaddr = static_cast<char*>(address);
    info.readOnly = False;
    TXErrorTrap trap(display);
    const bool attached = XShmAttach(display, &info) != 0;
    if (!attached || trap.Failed()) return nullptr; // a server on another machine refuses
    segment->serverAttached_ = true;
    return segment;
}

TShmSegment::~TShmSegment() {
    if (serverAttached_) {
        XShmDetach(display_, &info_);
        XSync(display_, False);
    }
    if (info_.shmaddr) shmdt(info_.shmaddr);
}

namespace {
std::atomic<bool> xErrorSeen{false};
int RecordXError(Display*, XErrorEvent*) {
    xErrorSeen = true;
    return 0;
}

// Waits until the server has answered every request sent so far, and its
// errors have reached the handler. A round trip only when needed: once the
// reply to the last request has been read, every error before it has been.
void Settle(Display* display) {
    if (LastKnownRequestProcessed(display) != NextRequest(display) - 1) XSync(display, False);
}
} // namespace

TXErrorTrap::TXErrorTrap(Display* display) : display_(display) {
    Settle(display_);
    xErrorSeen = false;
    previous_ = XSetErrorHandler(RecordXError);
}

TXErrorTrap::~TXErrorTrap() {
    Settle(display_);
    XSetErrorHandler(previous_);
}

bool TXErrorTrap::Failed() {
    Settle(display_);
    return xErrorSeen.exchange(false);
}

} // namespace plat

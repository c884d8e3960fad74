/*
 * Keeps one process-wide set of backend pointers that InstallBackends replaces as a whole and the
 * accessors read; ScreenBackend falls back to the default screen, while each other accessor throws
 * through Require when its pointer is null.
 */
#include "platform/core/Backends.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Screen.h"

namespace plat {

namespace {
// A function-local static, so the set exists, with every pointer null, from its first use whatever
// the order of static initialisation.
TBackends& Installed() {
    static TBackends backends;
    return backends;
}

template <class T> T& Require(T* backend, const char* what) {
    if (!backend) throw EInvalidOperation(std::string("No ") + what + " is available");
    return *backend;
}
} // namespace

TBackends InstallBackends(const TBackends& backends) {
    TBackends previous = Installed();
    Installed() = backends;
    return previous;
}

const TBackends& Backends() {
    return Installed();
}

IScreen& ScreenBackend() {
    IScreen* screen = Installed().Screen;
    return screen ? *screen : DefaultScreen();
}
IClipboard& ClipboardBackend() {
    return Require(Installed().Clipboard, "clipboard");
}
IDialogs& DialogsBackend() {
    return Require(Installed().Dialogs, "dialog backend");
}
IMessageLoop& MessageLoopBackend() {
    return Require(Installed().MessageLoop, "message loop");
}
IWindowHost& WindowHostBackend() {
    return Require(Installed().WindowHost, "window host");
}

} // namespace plat

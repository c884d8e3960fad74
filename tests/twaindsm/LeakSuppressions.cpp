// Leaks of libraries we call, not of ours, that the sanitizer build would
// otherwise report at exit: fontconfig's caches, which Qt's offscreen platform
// fills and never frees, and the line buffer SANE's test backend loses when a
// scan is cancelled while its reader still runs. The backend is kept mapped
// after SANE unloads it, so that the leak check can still name it.
#include <dlfcn.h>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libsane-test.so\n";
}

namespace {
const bool kBackendKept = [] {
    dlopen(KV_SANE_BACKEND_DIR "/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    return true;
}();
} // namespace

// The manager library's one entry point. The library keeps one manager for the
// program that loaded it; its user interface is Qt's when the program runs a
// QApplication, the terminal's otherwise.
#include "twain/twainh.h"
#include "twaindsm/QtSourceUi.h"
#include "twaindsm/SaneManager.h"

#include <mutex>

namespace {

twaindsm::TSaneManager& Manager() {
    static twaindsm::TSaneManager manager(twaindsm::SystemSane(), [] {
        std::unique_ptr<twaindsm::ISourceUi> ui = twaindsm::MakeQtUiIfRunning();
        return ui ? std::move(ui) : twaindsm::MakeTerminalUi();
    });
    return manager;
}

} // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16
DSM_Entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
          TW_MEMREF data) {
    // Requests come from the program's user-interface thread; the lock only
    // keeps a stray second thread from interleaving with it. It is recursive
    // because the selection dialog runs an event loop inside a request.
    static std::recursive_mutex mutex;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return Manager().Entry(origin, dest, dg, dat, msg, data);
}

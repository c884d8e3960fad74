#pragma once
// The window, the clipboard server and Qt's image readers live in a module
// beside the program ("korvalet-desktop.so.1"), so that the command line
// starts without loading Qt: the module is loaded from the program's own
// folder only when one of them is needed.
#include "app/WindowProgram.h"
#include "platform/core/Bitmap.h"
#include "platform/core/Screen.h"

#include <functional>
#include <memory>
#include <string>

namespace kv {

struct TDesktopEntries {
    int (*RunWindowProgram)(int argc, char** argv, TStartCommand start);
    std::unique_ptr<plat::TBitmap> (*ReadImage)(const std::string& fileName);
    void (*ServeClipboard)(const plat::TBitmap& bitmap);
    // The screen of a Wayland session, its first picture taken now through
    // the desktop's screenshot portal (raises plat::Exception saying why not).
    std::unique_ptr<plat::IScreen> (*OpenWaylandScreen)();
    // Runs job with the toolkit's application and message loop in place,
    // so that windows it opens (a scanner source's) work; returns its result.
    // Without a reachable display, says why and returns 1 without running it.
    int (*RunWithToolkit)(const std::function<int()>& job);
};

// The module's file name, in the program's folder.
inline constexpr const char* DesktopModuleName = "korvalet-desktop.so.1";
// The one symbol the module exports.
inline constexpr const char* DesktopEntriesSymbol = "KorvaletDesktopEntries";
using TDesktopEntriesFunction = const TDesktopEntries* (*)();

// Loads the module on first use (and keeps it). Raises plat::Exception saying
// which file is missing or why it was turned away (the same checks as for
// plug-ins: a complete shared object that only its owner may replace).
const TDesktopEntries& DesktopModule();

} // namespace kv

#pragma once
// The command line: captures the screen or converts a picture file, and
// writes the result through the same save dispatch as the save dialog (or
// puts it on the clipboard). Every option is checked before anything is read
// or captured.
#include "platform/core/Bitmap.h"
#include "platform/core/Screen.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace kv {

struct TCommandLineServices {
    // The display's screen for --full-screen and --area (unset: capturing is
    // not available).
    std::function<std::unique_ptr<plat::IScreen>()> OpenScreen;
    // Offers the picture on the clipboard and serves it until another program
    // takes the clipboard over (unset: --clipboard is not available).
    std::function<void(const plat::TBitmap&)> ServeClipboard;
    // Reads the picture files our own readers do not take (unset: such files
    // are refused).
    std::function<std::unique_ptr<plat::TBitmap>(const std::string&)> ReadOtherImage;
    // Runs a job with the toolkit in place, so that the scanner source's
    // window can be shown (unset: --show-ui shows no window).
    std::function<int(const std::function<int()>&)> RunWithToolkit;
};

// Returns the process exit status: 0 on success, 1 when the work failed, 2 for
// a usage error. Messages go to err; listings and usage to out.
int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   const TCommandLineServices& services = {});

} // namespace kv

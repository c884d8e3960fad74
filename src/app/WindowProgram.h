#pragma once
// The program without arguments: the main window on the desktop.

#include <functional>

namespace kv {

enum class TStartCommand { None, AreaCapture };

// Starts Qt, installs the Qt/X11 backends, creates the main window (FormCreate)
// and runs Qt's event loop until the window closes (FormDestroy). With
// AreaCapture the area selection starts at once, as if chosen from the menu.
// Without a display it writes what is needed (a desktop session, or xvfb-run)
// to standard error and returns 1 instead of letting Qt abort.
int RunWindowProgram(int argc, char** argv, TStartCommand start = TStartCommand::None);

// Runs job with a Qt application and the Qt message loop installed (the
// command line's scan with the source's window), and no window of ours.
// Without a display: as RunWindowProgram, 1 without running job.
int RunWithToolkit(const std::function<int()>& job);

} // namespace kv

#pragma once
// The Wayland screen with the program's own readers behind the portal: the
// picture file is read as --convert reads one (ImageImport's ReadImageFile,
// Qt's readers for the formats ours do not take).
#include "platform/core/Screen.h"

#include <memory>

namespace plat {

class TWaylandScreen;

// For the window: the desktop's size from the toolkit's outputs (in device
// pixels); every capture takes its own picture. Needs the running
// QGuiApplication.
std::unique_ptr<TWaylandScreen> OpenWaylandScreenForWindow();

// For the command line: takes the first picture now (its size is the
// screen's). Makes the Qt application object the portal's answer needs when
// the process has none. Raises plat::Exception saying why it cannot.
std::unique_ptr<IScreen> OpenWaylandScreenNow();

} // namespace plat

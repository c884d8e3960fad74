#pragma once
// The Qt backend set of the running program: the X screen, or the Wayland
// screen in a Wayland session (or, when no X server can be read, a screen
// whose captures say why), the desktop
// clipboard, Qt dialogs, the message loop and the window host. Creating it
// installs it; destroying it puts back the set that was installed before.
// Needs a running QApplication.
#include "platform/core/Backends.h"

#include <memory>

class QWidget;

namespace plat {

class IScreen;
class TX11Screen;
class TQtClipboard;
class TQtDialogs;
class TQtMessageLoop;
class TQtWindowHost;

class TQtBackends {
public:
    TQtBackends();
    ~TQtBackends();
    TQtBackends(const TQtBackends&) = delete;
    TQtBackends& operator=(const TQtBackends&) = delete;

    // The main window that owns the message boxes and that the host shows and hides.
    void SetMainWindow(QWidget* window);
    TQtWindowHost& WindowHost() { return *windowHost_; }
    // Null when no X screen was opened (a Wayland session's screen, or none).
    TX11Screen* X11Screen() const { return x11Screen_; }

private:
    std::unique_ptr<IScreen> screen_;
    TX11Screen* x11Screen_ = nullptr;
    std::unique_ptr<TQtClipboard> clipboard_;
    std::unique_ptr<TQtDialogs> dialogs_;
    std::unique_ptr<TQtMessageLoop> messageLoop_;
    std::unique_ptr<TQtWindowHost> windowHost_;
    TBackends previous_;
};

} // namespace plat

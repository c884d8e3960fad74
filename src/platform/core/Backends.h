#pragma once
// The backends the platform functions reach: chosen once at start-up (Qt/X11
// for the program, headless for tests and the command line without a display)
// and reached only through these interfaces, so that no module keeps screen or
// clipboard state of its own.
namespace plat {

class IScreen;
class IClipboard;
class IDialogs;
class IMessageLoop;
class IWindowHost;

struct TBackends {
    IScreen* Screen = nullptr;
    IClipboard* Clipboard = nullptr;
    IDialogs* Dialogs = nullptr;
    IMessageLoop* MessageLoop = nullptr;
    IWindowHost* WindowHost = nullptr;
};

// Installs the set (the caller keeps the objects alive while it is installed);
// returns the previous set, so that a test can restore it.
TBackends InstallBackends(const TBackends& backends);
const TBackends& Backends();

// The screen falls back to the built-in virtual screen (DefaultScreen() of
// Screen.h) while none is installed, so the library and the command line work
// without a display. The others raise plat::EInvalidOperation when no backend
// of their kind is installed.
IScreen& ScreenBackend();
IClipboard& ClipboardBackend();
IDialogs& DialogsBackend();
IMessageLoop& MessageLoopBackend();
IWindowHost& WindowHostBackend();

} // namespace plat

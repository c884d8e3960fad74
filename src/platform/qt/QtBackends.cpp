/*
 * Builds the backend set in its constructor by choosing a screen, creating the four Qt services,
 * and passing raw pointers to all five to InstallBackends. It keeps what that call returns so the
 * destructor can reinstall it. The members own every object, so the installed pointers stay valid
 * only as long as this object lives.
 */
#include "platform/qt/QtBackends.h"

#include "platform/core/Exceptions.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtMessageLoop.h"
#include "platform/qt/QtWindowHost.h"
#include "platform/qt/WaylandScreenOpening.h"
#include "platform/wayland/WaylandScreen.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/x11/SessionMessages.h"
#include "platform/x11/UnavailableScreen.h"
#include "platform/x11/X11Screen.h"

#include <QGuiApplication>

namespace plat {

TQtBackends::TQtBackends() {
    // A Wayland session is read through its portal, whichever platform the
    // windows run on (an X server there sees a black desktop).
    if (IsWaylandSession() || QGuiApplication::platformName() == QStringLiteral("wayland")) {
        screen_ = OpenWaylandScreenForWindow();
    } else {
        try {
            std::unique_ptr<TX11Screen> x11 = TX11Screen::Open();
            // The pointer is taken before the move, because afterwards only screen_ holds the
            // object; X11Screen() hands out this typed pointer.
            x11Screen_ = x11.get();
            screen_ = std::move(x11);
        } catch (const Exception& e) {
            // The exception is not rethrown: its message is passed on, so construction still
            // succeeds when no X server can be opened.
            screen_ = std::make_unique<TUnavailableScreen>(e.Message());
        }
    }
    clipboard_ = std::make_unique<TQtClipboard>();
    dialogs_ = std::make_unique<TQtDialogs>();
    messageLoop_ = std::make_unique<TQtMessageLoop>();
    // The host gets the screen pointer, which is why screen_ is created first; screen_ is also
    // destroyed after windowHost_, so the host never outlives it.
    windowHost_ = std::make_unique<TQtWindowHost>(screen_.get());
    previous_ = InstallBackends(TBackends{screen_.get(), clipboard_.get(), dialogs_.get(),
                                          messageLoop_.get(), windowHost_.get()});
}

TQtBackends::~TQtBackends() {
    // This runs before the members are destroyed, so the earlier set is reinstalled while the
    // objects it replaces still exist.
    InstallBackends(previous_);
}

void TQtBackends::SetMainWindow(QWidget* window) {
    dialogs_->SetOwner(window);
    windowHost_->SetMainWindow(window);
}

} // namespace plat

#include "app/WindowProgram.h"

#include "formats/ImageLibrary.h"
#include "platform/core/Backends.h"
#include "platform/core/Exceptions.h"
#include "platform/qt/ClipboardHandOver.h"
#include "platform/qt/QtBackends.h"
#include "platform/qt/QtMessageLoop.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/x11/SessionMessages.h"
#include "platform/x11/X11Screen.h"
#include "shell/MainForm.h"
#include "shell/qt/MainWindow.h"

#include <QApplication>

#include <cstdlib>
#include <iostream>

namespace kv {

namespace {
bool HasVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Qt would abort on a display it cannot reach; say instead what is missing.
// A Wayland session whose compositor answers runs the window as a Wayland
// client; a platform the user chose is taken as it is.
bool DisplayReachable() {
    if (HasVariable("QT_QPA_PLATFORM")) return true;
    if (plat::IsWaylandSession() && plat::WaylandDisplayReachable()) {
        // Qt's X plug-in stands in where its Wayland one is not installed.
        qputenv("QT_QPA_PLATFORM", HasVariable("DISPLAY") ? "wayland;xcb" : "wayland");
        return true;
    }
    if (!HasVariable("DISPLAY")) {
        std::cerr << "korvalet: " << plat::NoDesktopMessage() << '\n';
        return false;
    }
    try {
        plat::TX11Screen::Open();
    } catch (const plat::Exception& e) {
        // A Wayland session whose compositor is out of reach but whose X
        // server answers: the windows live on X, the captures still go
        // through the desktop's portal.
        if (!plat::IsWaylandSession()) {
            std::cerr << "korvalet: " << e.Message() << '\n';
            return false;
        }
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}
} // namespace

int RunWithToolkit(const std::function<int()>& job) {
    if (!DisplayReachable()) return 1;
    if (HasVariable("DISPLAY") && !HasVariable("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "korvalet";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvalet"));
    QApplication::setDesktopFileName(QStringLiteral("korvalet"));
    // Only the message loop: the job's other backends stay the command
    // line's own (its clipboard is no concern of the user's).
    plat::TQtMessageLoop loop;
    plat::TBackends set = plat::Backends();
    set.MessageLoop = &loop;
    const plat::TBackends previous = plat::InstallBackends(set);
    struct TRestore {
        const plat::TBackends& previous;
        ~TRestore() { plat::InstallBackends(previous); }
    } restore{previous};
    return job();
}

int RunWindowProgram(int argc, char** argv, TStartCommand start) {
    if (!DisplayReachable()) return 1;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvalet"));
    QApplication::setDesktopFileName(QStringLiteral("korvalet"));
    plat::TQtBackends backends;
    // The library's handlers register before any window exists.
    InitializeImageLibrary();

    TForm1 form;
    form.FormCreate();
    int status = 0;
    {
        TMainWindow window(form);
        backends.SetMainWindow(&window);
        if (start == TStartCommand::AreaCapture)
            // The window appears only when the capture is done, as after
            // any area capture.
            QMetaObject::invokeMethod(
                &window, [&form] { form.Run(&TForm1::AeraScreenshot1Click); },
                Qt::QueuedConnection);
        else
            window.show();
        status = app.exec();
        backends.SetMainWindow(nullptr);
    }
    // A picture copied from the window stays on the clipboard once it is gone.
    try {
        plat::HandClipboardToKeeper("/proc/self/exe");
    } catch (const plat::Exception& e) {
        std::cerr << "korvalet: " << e.Message() << '\n';
    }
    form.FormDestroy();
    return status;
}

} // namespace kv

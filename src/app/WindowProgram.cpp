#include "app/WindowProgram.h"

#include "formats/ImageLibrary.h"
#include "platform/core/Exceptions.h"
#include "platform/qt/ClipboardHandOver.h"
#include "platform/qt/QtBackends.h"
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
// On a Wayland session without X the window still starts (its captures then
// say why they cannot work). A platform the user chose is taken as it is.
bool DisplayReachable() {
    if (HasVariable("QT_QPA_PLATFORM")) return true;
    if (!HasVariable("DISPLAY")) {
        if (HasVariable("WAYLAND_DISPLAY")) return true;
        std::cerr << "korvalet: " << plat::NoDisplayMessage() << '\n';
        return false;
    }
    try {
        plat::TX11Screen::Open();
        return true;
    } catch (const plat::Exception& e) {
        if (HasVariable("WAYLAND_DISPLAY")) return true;
        std::cerr << "korvalet: " << e.Message() << '\n';
        return false;
    }
}
} // namespace

int RunWindowProgram(int argc, char** argv, TStartCommand start) {
    if (!DisplayReachable()) return 1;
    // The screen is read from X, so the windows that cover it (the overlay)
    // live on X too, even inside a Wayland session.
    if (HasVariable("DISPLAY") && !HasVariable("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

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

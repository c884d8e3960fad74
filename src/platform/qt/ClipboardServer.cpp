#include "platform/qt/ClipboardServer.h"

#include "platform/core/Exceptions.h"
#include "platform/qt/ImageConversion.h"
#include "platform/wayland/WaylandClipboard.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/x11/SessionMessages.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace plat {

namespace {

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

// The background process: owns the clipboard, reports "OK" (or why not)
// through the pipe, then serves until the clipboard is taken over.
[[noreturn]] void Serve(const QImage& image, int report) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        WriteAll(report, NoDisplayMessage());
        _exit(1);
    }
    int argc = 1;
    char name[] = "korvalet";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setImage(image);
    // Ownership tells whether the desktop accepted us as the clipboard's owner.
    if (!clipboard->ownsClipboard()) {
        WriteAll(report, "Cannot take over the clipboard of the desktop");
        _exit(1);
    }
    QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard()) QCoreApplication::quit();
    });
    WriteAll(report, "OK");
    close(report);
    // Nothing of the command's terminal or pipes stays held by the server.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) close(null);
    }
    app.exec();
    _exit(0);
}

} // namespace

void ServeClipboardInBackground(const TBitmap& bitmap) {
    if (bitmap.Empty()) throw Exception("Nothing in the Clipboard!");
    const QImage image = BitmapToQImage(bitmap);
    if (IsWaylandSession() && WlCopyAvailable()) {
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            throw Exception("Cannot encode the picture for the clipboard");
        ServeWithWlCopy(std::vector<uint8_t>(png.begin(), png.end()));
        return;
    }
    // The server below makes its own Qt application, which a process that
    // already has one (a Wayland capture's) cannot.
    if (QCoreApplication::instance())
        throw Exception("The clipboard of this Wayland session needs wl-copy (package "
                        "wl-clipboard)");
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) RaiseLastOSError();
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(fds[0]);
        close(fds[1]);
        RaiseLastOSError(error);
    }
    if (child == 0) {
        // Twice forked and in a session of its own, the server is nobody's
        // child to reap and no terminal's to hang up.
        close(fds[0]);
        setsid();
        const pid_t server = fork();
        if (server < 0) {
            WriteAll(fds[1], "Cannot start the clipboard server: " + SysErrorMessage(errno));
            _exit(1);
        }
        if (server > 0) _exit(0);
        // Nor does it keep the folder it was started in busy (a mount that
        // could not be unmounted while the picture is served).
        if (chdir("/") != 0) {
            WriteAll(fds[1], "Cannot start the clipboard server: " + SysErrorMessage(errno));
            _exit(1);
        }
        Serve(image, fds[1]);
    }
    close(fds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::string report;
    char buffer[512];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        report.append(buffer, size_t(n));
    }
    close(fds[0]);
    if (report != "OK")
        throw Exception(report.empty() ? "The clipboard server ended before it served the picture"
                                       : report);
}

} // namespace plat

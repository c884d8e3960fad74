/*
 * Hands the window's clipboard picture to a keeper. After checking that this process owns a
 * clipboard holding an image, it writes the image as a Windows bitmap file into an unnamed memory
 * file. It then spawns the given program with the keep switch and that file as its standard input,
 * without waiting for it.
 */
#include "platform/qt/ClipboardHandOver.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Stream.h"
#include "platform/qt/ImageConversion.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <unistd.h>

extern char** environ;

namespace plat {

namespace {
// Closes a descriptor on every way out.
class TDescriptor {
public:
    explicit TDescriptor(int fd) : fd_(fd) {}
    ~TDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Retries writes interrupted by a signal; any other failure or a zero-byte write raises.
void WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) RaiseLastOSError();
        done += size_t(n);
    }
}
} // namespace

bool HandClipboardToKeeper(const std::string& program) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Nothing is started when another program owns the clipboard.
    if (!clipboard || !clipboard->ownsClipboard()) return false;
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasImage()) return false;
    const QImage image = clipboard->image();
    if (image.isNull()) return false;

    // A Windows bitmap file: the platform's bitmap reads it back exactly.
    TMemoryStream file;
    QImageToDeviceBitmap(image)->SaveToStream(file);
    // In memory and unnamed: the keeper reads it after this process has
    // ended, and nothing is left behind in a folder.
    const TDescriptor picture(memfd_create("korvalet-clipboard", MFD_CLOEXEC));
    if (picture.Get() < 0) RaiseLastOSError();
    WriteAll(picture.Get(), file.Bytes());
    // Rewound so the keeper reads from the first byte.
    if (lseek(picture.Get(), 0, SEEK_SET) != 0) RaiseLastOSError();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copy becomes the keeper's standard input and stays open across exec, while
    // MFD_CLOEXEC closes the original.
    posix_spawn_file_actions_adddup2(&actions, picture.Get(), STDIN_FILENO);
    char name[] = "korvalet";
    std::string keep = KeepClipboardSwitch;
    char* argv[] = {name, keep.data(), nullptr};
    pid_t keeper = -1;
    // posix_spawn returns its error number instead of setting errno; the keeper's pid is not kept.
    const int error = posix_spawn(&keeper, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw Exception("The picture on the clipboard cannot be kept: " + SysErrorMessage(error));
    return true;
}

} // namespace plat

/*
 * Reads a whole picture file from a descriptor into memory, loads it as a bitmap and hands it to
 * the caller's serve function, turning any failure on the way into one message on err and exit
 * status 1.
 */
#include "app/ClipboardKeeper.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Stream.h"

#include <cerrno>
#include <unistd.h>

namespace kv {

int KeepClipboardPicture(int fd, std::ostream& err,
                         const std::function<void(const plat::TBitmap&)>& serve) {
    try {
        // A terminal is refused at once, since reading it would wait for typed input.
        if (isatty(fd)) throw plat::Exception("The picture to keep comes on standard input");
        plat::TMemoryStream file;
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            // A read interrupted by a signal is retried, not treated as failure.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) plat::RaiseLastOSError();
            if (n == 0) break;
            file.WriteBuffer(buffer, int32_t(n));
        }
        // Rewound so the loader reads from the first byte written.
        file.SetPosition(0);
        plat::TBitmap picture;
        picture.LoadFromStream(file);
        if (picture.Empty()) throw plat::Exception("The picture to keep is empty");
        serve(picture);
        return 0;
    } catch (const std::exception& e) {
        err << "korvalet: " << e.what() << "\n";
        return 1;
    }
}

} // namespace kv

/*
 * Implements the library's streams over POSIX file handles, together with the copy helpers and
 * filter-chain teardown shared by all streams. Reads and writes loop over read(2) and write(2),
 * retry on EINTR and stop on a zero return. StrictRead decides whether a short count raises
 * EInOutError or is returned to the caller. Error texts are built by Format from a pattern and the
 * system message for errno.
 */
#include "imagelib/Streams.h"

#include "platform/core/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

using plat::EInOutError;

namespace {
constexpr int32_t CopyBufferSize = 4096;

// Fills the "%s" placeholders of a message in order.
std::string Format(const char* pattern, std::initializer_list<std::string> args) {
    std::string out;
    auto arg = args.begin();
    for (const char* p = pattern; *p; ++p) {
        // A "%s" with no argument left is copied as it stands, and surplus arguments are dropped,
        // e.g. Format("a %s b", {"x"}) gives "a x b".
        if (p[0] == '%' && p[1] == 's' && arg != args.end()) {
            out += *arg++;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string LastError() {
    // Must run before anything else can change errno, which is why Delete captures it before
    // freeing the stream.
    return plat::SysErrorMessage(errno);
}
} // namespace

void TBaseStream::CopyFrom(TBaseStream& source) {
    const bool wasStrict = source.StrictRead;
    // Strict reads are turned off so the last, partial buffer at the source's end is returned
    // instead of raising.
    if (wasStrict) source.SetStrictRead(false);
    uint8_t buffer[CopyBufferSize];
    while (!source.Eof()) {
        const int32_t n = source.Read(buffer, CopyBufferSize);
        Write(buffer, n);
        if (n == 0) break; // a source that reports more than it delivers must not spin
    }
    if (wasStrict) source.SetStrictRead(true);
}

void TBaseStream::CopyTo(TBaseStream* dest, int32_t count) {
    uint8_t buffer[CopyBufferSize];
    int32_t copied = 0;
    // Reads in chunks of up to 4096 bytes, e.g. count 10000 gives 4096, 4096 and 1808. A count of
    // zero or less copies nothing.
    while (copied < count && !Eof()) {
        const int32_t chunk = std::min(count - copied, CopyBufferSize);
        const int32_t n = Read(buffer, chunk);
        if (dest) dest->Write(buffer, n);
        copied += n;
        if (n == 0) break;
    }
}

void TFilterStream::SetStrictRead(bool value) {
    StrictRead = value;
    // Next may itself be a filter, so the value reaches the end of the chain.
    Next->SetStrictRead(value);
}

void TFilterStream::FreeChain() {
    // Next is saved first because the member no longer exists after delete this.
    TBaseStream* next = Next;
    delete this;
    if (auto* filter = dynamic_cast<TFilterStream*>(next))
        filter->FreeChain();
    else
        delete next;
}

TFileStream::TFileStream(const std::string& fileName, int mode, const std::string& shownName)
    : fileName_(fileName), shownName_(shownName.empty() ? fileName : shownName) {
    CanRead = (mode & fsRead) != 0;
    CanWrite = (mode & fsWrite) != 0;
    // With fsCreate and write access the file goes through plat::OpenEmptied. Otherwise open(2) is
    // used, adding O_CREAT and O_TRUNC when fsCreate is set on a read-only stream.
    int flags;
    if (CanRead && CanWrite)
        flags = O_RDWR;
    else if (CanWrite)
        flags = O_WRONLY;
    else if (CanRead)
        flags = O_RDONLY;
    else
        throw EInOutError(
            "Either read, write or full access must be specified in call to CreateFile");
    // Sharing bits have no counterpart on this system: files are never locked.
    if ((mode & fsCreate) && CanWrite)
        Handle = plat::OpenEmptied(fileName, flags, 0666);
    else
        Handle = ::open(fileName.c_str(),
                        flags | ((mode & fsCreate) ? O_CREAT | O_TRUNC : 0) | O_CLOEXEC, 0666);
    if (Handle < 0)
        throw EInOutError(Format("Error opening \"%s\" - %s", {shownName_, LastError()}));
}

TFileStream::TFileStream(int handle) {
    // The names stay empty here, so write errors use the message without a file name.
    Handle = handle;
    CanRead = true;
    CanWrite = true;
}

TFileStream* TFileStream::CreateFromHandle(int handle) {
    // A handle of -1 raises before any stream is allocated.
    if (handle == -1) plat::RaiseLastOSError(EBADF);
    return new TFileStream(handle);
}

TFileStream::~TFileStream() {
    // Delete sets Handle to -1, so the destructor does not close the handle a second time.
    if (Handle >= 0) ::close(Handle);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(Handle, p + done, size_t(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // A handle-made stream has no name to give.
            if (shownName_.empty())
                throw EInOutError(Format("Error writing to stream - %s", {LastError()}));
            throw EInOutError(Format("Error writing to \"%s\" - %s", {shownName_, LastError()}));
        }
        // A zero return ends the loop instead of retrying forever.
        if (n == 0) break;
        done += int32_t(n);
    }
    // StrictRead also governs short writes.
    if (done < count && StrictRead)
        throw EInOutError("Wrote less than expected (" + std::to_string(done) + " of " +
                          std::to_string(count) + " bytes)");
    return done;
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(Handle, p + done, size_t(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EInOutError(Format("Error reading from stream - %s", {LastError()}));
        }
        if (n == 0) break;
        done += int32_t(n);
    }
    // Asking for 100 bytes 40 bytes before the end returns 40, or raises when StrictRead is on.
    if (done < count && StrictRead) throw EInOutError("Read less than expected");
    return done;
}

void TFileStream::Flush() {
    // Data handed to write(2) is already the system's; fsync is what "flush the
    // file's buffers" means here.
    ::fsync(Handle);
}

int32_t TFileStream::GetPosition() {
    const off_t p = ::lseek(Handle, 0, SEEK_CUR);
    if (p < 0) throw EInOutError(Format("IO-error: %s", {LastError()}));
    return int32_t(p);
}

int32_t TFileStream::GetSize() {
    struct stat st {};
    if (::fstat(Handle, &st) != 0) throw EInOutError(Format("IO-error: %s", {LastError()}));
    return int32_t(st.st_size);
}

void TFileStream::Seek(int32_t position) {
    if (::lseek(Handle, position, SEEK_SET) < 0)
        throw EInOutError(Format("Error moving file pointer - %s", {LastError()}));
}

void TFileStream::Truncate() {
    // The file ends at the current position, and the position itself is not moved.
    const off_t p = ::lseek(Handle, 0, SEEK_CUR);
    if (p < 0 || ::ftruncate(Handle, p) != 0)
        throw EInOutError(Format("Error truncating file \"%s\" - %s", {fileName_, LastError()}));
}

void TFileStream::Delete() {
    // The name and handle are copied to locals because every path ends with delete this, after
    // which the members are gone.
    const std::string name = fileName_;
    const int handle = Handle;
    Handle = -1;
    if (handle >= 0 && ::close(handle) != 0) {
        const std::string error = LastError();
        // The stream is freed on each path, failures included, so the caller must not touch it
        // after calling Delete.
        delete this;
        throw EInOutError(Format("Error closing \"%s\" - %s", {name, error}));
    }
    if (::unlink(name.c_str()) != 0) {
        const std::string error = LastError();
        delete this;
        throw EInOutError(Format("Error deleting \"%s\" - %s", {name, error}));
    }
    delete this;
}

} // namespace kv

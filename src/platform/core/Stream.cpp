/*
 * Implements the platform streams. TStream provides the size, whole-buffer and copy helpers using
 * only the virtual Read, Write and Seek. TFileStream maps those onto a POSIX file descriptor, and
 * TMemoryStream onto a byte vector with its own position. ReadBuffer and WriteBuffer turn a short
 * transfer into an exception, which is how an early end of file or a failed write reaches callers
 * of CopyFrom. Size moves the position and puts it back, so it needs a stream that can seek.
 */
#include "platform/core/Stream.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

// ---- TStream defaults

void TStream::SetSize(int64_t) {}

// Uses three seeks, so a stream that cannot seek raises EStreamError here; the position is
// restored afterwards.
int64_t TStream::Size() {
    const int64_t position = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// Count 0 means the whole source from its start; otherwise copying begins at the source's current
// position. Example: 150000 bytes move as 65536, 65536 and 18928 through one buffer of at most 64
// KiB, and a source that runs out part-way raises EReadError.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr int32_t chunk = 1 << 16;
    std::vector<uint8_t> buffer(size_t(std::min<int64_t>(std::max<int64_t>(count, 1), chunk)));
    for (int64_t left = count; left > 0;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(left, chunk));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& fileName, uint16_t mode, const std::string& shownName)
    : fileName_(fileName), shownName_(shownName.empty() ? fileName : shownName) {
    // fmCreate is compared as a whole value before the access bits are read, since its own low two
    // bits are zero.
    if (mode == fmCreate) {
        fd_ = OpenEmptied(fileName, O_RDWR, 0644);
        if (fd_ < 0)
            throw EFCreateError("Cannot create file \"" + shownName_ + "\". " +
                                SysErrorMessage(errno));
        return;
    }
    // The low two bits choose the access; the share-mode bits have no meaning here.
    int flags = O_RDONLY;
    // Example: mode 0x0022 has low bits 2 and opens read-write; low bits 3 match neither test and
    // open read-only.
    if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
    if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
    fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
    if (fd_ < 0)
        throw EFOpenError("Cannot open file \"" + shownName_ + "\". " + SysErrorMessage(errno));
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

// Loops until count bytes arrive and retries calls interrupted by a signal; at end of file it
// returns fewer bytes, which ReadBuffer reports as EReadError.
int32_t TFileStream::Read(void* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, static_cast<uint8_t*>(buffer) + done, size_t(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw EInOutError("Cannot read file \"" + shownName_ + "\". " + SysErrorMessage(errno));
        if (n == 0) break;
        done += int32_t(n);
    }
    return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::write(fd_, static_cast<const uint8_t*>(buffer) + done, size_t(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw EInOutError("Cannot write file \"" + shownName_ + "\". " +
                              SysErrorMessage(errno));
        // A write that moves zero bytes ends the loop with a short count instead of spinning.
        if (n == 0) break;
        done += int32_t(n);
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t p = ::lseek(fd_, off_t(offset), whence);
    // lseek fails on descriptors that cannot seek, so Size and CopyFrom with count 0 raise here
    // for such a file.
    if (p < 0) throw EStreamError(SysErrorMessage(errno));
    return p;
}

void TFileStream::SetSize(int64_t size) {
    // A negative size is reported as EINVAL without calling ftruncate; after shrinking, a position
    // past the new end is pulled back to it.
    if (size < 0 || ::ftruncate(fd_, off_t(size)) != 0) RaiseLastOSError(size < 0 ? EINVAL : errno);
    if (Position() > size) Seek(size, soBeginning);
}

// ---- TMemoryStream

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
    const int64_t size = int64_t(data_.size());
    // Reading at or past the end, including after a seek beyond it, returns 0.
    if (count <= 0 || pos_ >= size) return 0;
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, size - pos_));
    std::memcpy(buffer, data_.data() + pos_, size_t(n));
    pos_ += n;
    return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    // Example: a 2-byte write at position 10 of a 4-byte stream grows it to 12 bytes, with bytes
    // 4–9 zero.
    const int64_t end = pos_ + count;
    if (end > int64_t(data_.size())) data_.resize(size_t(end)); // a gap after a far seek is zeros
    std::memcpy(data_.data() + pos_, buffer, size_t(count));
    pos_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == soBeginning ? 0
                         : origin == soCurrent ? pos_
                                               : int64_t(data_.size());
    // Positions past the end are allowed (a later write fills the gap with
    // zeros); before the start there is nothing to address.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset))
        throw EStreamError("Invalid stream position");
    pos_ = base + offset;
    return pos_;
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0) throw EStreamError("Invalid stream size");
    data_.resize(size_t(size));
    // The position is kept but never left past a shrunken end.
    pos_ = std::min(pos_, size);
}

} // namespace plat

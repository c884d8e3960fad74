/*
 * Bridges the library's streams and the platform's in both directions: TPlatformStream and
 * TSeekablePlatformStream let platform code use a library stream, and TPlatformFilterStream lets
 * library code use a platform stream. Reads and writes pass straight through. The seekable adapter
 * turns 64-bit platform offsets into the library's 32-bit positions and refuses any that do not
 * fit. No adapter owns the stream it wraps.
 */
#include "imagelib/PlatformStream.h"

#include <limits>

namespace kv {

TPlatformStream::TPlatformStream(TBaseStream* stream) : stream_(stream) {
    // For a TFilterStream this reaches every stream below it, since its SetStrictRead passes the
    // value on to Next.
    stream_->SetStrictRead(false);
}

int32_t TPlatformStream::Read(void* buffer, int32_t count) {
    return stream_->Read(buffer, count);
}

int32_t TPlatformStream::Write(const void* buffer, int32_t count) {
    return stream_->Write(buffer, count);
}

int64_t TPlatformStream::Seek(int64_t, plat::TSeekOrigin) {
    throw plat::EStreamError("Seeking not supported");
}

TSeekablePlatformStream::TSeekablePlatformStream(TSeekableStream* stream)
    : TPlatformStream(stream), seekable_(stream) {}

int64_t TSeekablePlatformStream::Seek(int64_t offset, plat::TSeekOrigin origin) {
    int64_t target;
    // The absolute target is worked out first, e.g. soCurrent with offset -10 at position 100
    // gives 90, and soEnd with offset 0 on a 500-byte stream gives 500.
    switch (origin) {
    case plat::soBeginning:
        target = offset;
        break;
    case plat::soCurrent:
        target = offset + seekable_->GetPosition();
        break;
    case plat::soEnd:
        target = offset + seekable_->GetSize();
        break;
    default:
        throw plat::EStreamError("Unknown seek origin");
    }
    // Library positions are 32-bit; anything outside is refused by the stream.
    if (target < std::numeric_limits<int32_t>::min() ||
        target > std::numeric_limits<int32_t>::max())
        throw plat::EInOutError("Error moving stream pointer");
    // The returned value is the computed target, not a position read back from the stream.
    seekable_->Seek(int32_t(target));
    return target;
}

void TSeekablePlatformStream::SetSize(int64_t size) {
    const int32_t n = int32_t(size);
    const int32_t position = seekable_->GetPosition();
    // Shrinking truncates at n and restores the old position only if it still lies before the new
    // end; otherwise the position is left at n.
    if (n < seekable_->GetSize()) {
        seekable_->Seek(n);
        seekable_->Truncate();
        if (position < n) seekable_->Seek(position);
    } else {
        // Not shrinking only seeks to n and back to the old position, so any growth depends on how
        // the wrapped stream treats a seek to n.
        seekable_->Seek(n);
        seekable_->Seek(position);
    }
}

TPlatformFilterStream::TPlatformFilterStream(plat::TStream* stream) : stream_(stream) {
    // The stream is marked readable and writable whatever the platform stream allows.
    CanRead = true;
    CanWrite = true;
}

int32_t TPlatformFilterStream::Write(const void* buffer, int32_t count) {
    return stream_->Write(buffer, count);
}

int32_t TPlatformFilterStream::Read(void* buffer, int32_t count) {
    return stream_->Read(buffer, count);
}

int32_t TPlatformFilterStream::Available() {
    return GetSize() - GetPosition();
}
int32_t TPlatformFilterStream::GetPosition() {
    return int32_t(stream_->Position());
}
int32_t TPlatformFilterStream::GetSize() {
    return int32_t(stream_->Size());
}
void TPlatformFilterStream::Seek(int32_t position) {
    stream_->Seek(position, plat::soBeginning);
}
void TPlatformFilterStream::Truncate() {
    // The new end is the platform stream's current position, e.g. at 120 of 500 bytes the stream
    // keeps 120.
    stream_->SetSize(stream_->Position());
}

} // namespace kv

/*
 * Buffers reads and writes between callers and the stream Next. Write gathers bytes and hands Next
 * whole buffers. Read refills its buffer with whole-buffer reads from Next and serves later reads
 * from it. A direction sized 0 passes calls straight through. While reading is buffered, the
 * source's strict-read mode is off, this stream raises on short reads itself, and the destructor
 * switches the mode back on.
 */
#include "imagelib/BufStream.h"

#include <cstring>

namespace kv {

TBufferedStream::TBufferedStream(int32_t readBufferSize, TBaseStream* source,
                                 int32_t writeBufferSize)
    : TFilterStream(source) {
    CanRead = source->CanRead;
    CanWrite = source->CanWrite;
    StrictRead = source->StrictRead;
    // Whole buffers are asked of the source and the last one is normally short,
    // so the source must not raise on it; this stream does the strict check.
    if (CanRead && readBufferSize != 0 && StrictRead) {
        turnedOffStrictRead_ = true;
        source->SetStrictRead(false);
    }
    // -1 becomes DefaultBufferSize. Any other value below 2, negatives included, raises. A size of
    // 0 never gets here.
    auto sizeOf = [](int32_t size) {
        if (size == -1) size = DefaultBufferSize;
        if (size < 2) throw EStreamCreate("Invalid buffer size");
        return size;
    };
    try {
        if (CanRead && readBufferSize != 0) readBuffer_.resize(size_t(sizeOf(readBufferSize)));
        if (CanWrite && writeBufferSize != 0) writeBuffer_.resize(size_t(sizeOf(writeBufferSize)));
    } catch (...) {
        // No destructor runs for a half-built object, so the source's strict-read mode is restored
        // here before the exception leaves.
        if (turnedOffStrictRead_) source->SetStrictRead(true);
        throw;
    }
}

TBufferedStream::~TBufferedStream() {
    if (!writeBuffer_.empty()) {
        try {
            Flush();
        } catch (...) {
            // A destructor cannot report; callers that care call Flush first.
        }
    }
    if (turnedOffStrictRead_) Next->SetStrictRead(true);
}

int32_t TBufferedStream::Write(const void* buffer, int32_t count) {
    if (writeBuffer_.empty()) return Next->Write(buffer, count);
    const auto* src = static_cast<const uint8_t*>(buffer);
    const int32_t capacity = int32_t(writeBuffer_.size());
    const int32_t room = capacity - writeFill_;
    // Example: capacity 8, writeFill_ 6, count 5. room is 2, so 2 bytes complete the buffer and
    // all 8 go to Next. The other 3 start a new buffer, leaving writeFill_ at 3.
    if (count <= room) {
        std::memcpy(writeBuffer_.data() + writeFill_, src, size_t(count));
        writeFill_ += count;
        return count;
    }
    std::memcpy(writeBuffer_.data() + writeFill_, src, size_t(room));
    Next->Write(writeBuffer_.data(), capacity);
    writeFill_ = 0;
    const int32_t rest = count - room;
    // A remainder of at least one whole buffer goes to Next directly without copying. Only a
    // shorter tail is kept.
    if (rest >= capacity) {
        Next->Write(src + room, rest);
    } else {
        std::memcpy(writeBuffer_.data(), src + room, size_t(rest));
        writeFill_ = rest;
    }
    return count;
}

int32_t TBufferedStream::Read(void* buffer, int32_t count) {
    if (readBuffer_.empty()) return Next->Read(buffer, count);
    auto* dst = static_cast<uint8_t*>(buffer);
    const int32_t capacity = int32_t(readBuffer_.size());
    const int32_t unread = readFill_ - readPos_;
    int32_t delivered;
    // Example: capacity 8, readPos_ 5, readFill_ 8, count 6. unread is 3, so those 3 are copied
    // and need is 3. Next fills up to 8 bytes. If it gives 8, 3 more are delivered and readPos_ 3,
    // readFill_ 8 keep the other 5.
    if (unread >= count) {
        std::memcpy(dst, readBuffer_.data() + readPos_, size_t(count));
        readPos_ += count;
        delivered = count;
    } else {
        std::memcpy(dst, readBuffer_.data() + readPos_, size_t(unread));
        readPos_ = readFill_ = 0;
        const int32_t need = count - unread;
        if (need >= capacity) {
            delivered = unread + Next->Read(dst + unread, need);
        } else {
            const int32_t got = Next->Read(readBuffer_.data(), capacity);
            const int32_t take = got >= need ? need : got;
            std::memcpy(dst + unread, readBuffer_.data(), size_t(take));
            // When Next gave no more than was needed, nothing is left over and both indexes stay
            // 0.
            if (got > need) {
                readPos_ = need;
                readFill_ = got;
            }
            delivered = unread + take;
        }
    }
    // A short count is raised here because the constructor took the strict check away from the
    // source.
    if (delivered < count && StrictRead) throw plat::EInOutError("Read less than expected");
    return delivered;
}

int32_t TBufferedStream::Available() {
    return Next->Available() + (readFill_ - readPos_);
}

void TBufferedStream::Flush() {
    if (writeFill_ > 0) {
        const int32_t fill = writeFill_;
        // Zeroed before writing, so a Write that raises leaves nothing pending for the destructor
        // to hand over again.
        writeFill_ = 0;
        Next->Write(writeBuffer_.data(), fill);
    }
}

} // namespace kv

#pragma once
// A filter stream that buffers reads and writes, so that byte-at-a-time coders
// cost one system call per 64 KiB.
#include "imagelib/Streams.h"

#include <vector>

namespace kv {

class EStreamCreate : public plat::Exception {
public:
    using plat::Exception::Exception;
    const char* ClassName() const override { return "EStreamCreate"; }
};

constexpr int32_t DefaultBufferSize = 65536;

class TBufferedStream : public TFilterStream {
public:
    // A size of -1 means DefaultBufferSize, 0 no buffer in that direction; a
    // size below 2 otherwise raises EStreamCreate "Invalid buffer size".
    TBufferedStream(int32_t readBufferSize, TBaseStream* source, int32_t writeBufferSize);
    // Flushes pending bytes into Next, which stays open.
    ~TBufferedStream() override;
    const char* ClassName() const override { return "TBufferedStream"; }

    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Available() override;
    void Flush() override; // hands the buffered bytes to Next; does not flush Next

private:
    bool turnedOffStrictRead_ = false;
    std::vector<uint8_t> readBuffer_;
    int32_t readPos_ = 0;
    int32_t readFill_ = 0;
    std::vector<uint8_t> writeBuffer_;
    int32_t writeFill_ = 0;
};

} // namespace kv

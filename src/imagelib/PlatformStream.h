#pragma once
// Adapters between the library's streams and the platform's: platform classes
// (the bitmap) write into a library stream through TSeekablePlatformStream, and
// platform code hands a platform stream to the library through
// TPlatformFilterStream.
#include "imagelib/Streams.h"
#include "platform/core/Stream.h"

namespace kv {

// A platform stream over a library stream (not owned). Turns the library
// stream's StrictRead off for good: the platform's whole-buffer reads check.
// Seeking raises EStreamError "Seeking not supported".
class TPlatformStream : public plat::TStream {
public:
    explicit TPlatformStream(TBaseStream* stream);
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;

protected:
    TBaseStream* stream_;
};

// The same over a seekable library stream; seeks and size changes pass on.
// Any origin but the three raises EStreamError "Unknown seek origin".
class TSeekablePlatformStream : public TPlatformStream {
public:
    explicit TSeekablePlatformStream(TSeekableStream* stream);
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;
    void SetSize(int64_t size) override;

private:
    TSeekableStream* seekable_;
};

// A library stream over a platform stream (not owned).
class TPlatformFilterStream : public TSeekableStream {
public:
    explicit TPlatformFilterStream(plat::TStream* stream);
    const char* ClassName() const override { return "TPlatformFilterStream"; }
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Available() override;
    int32_t GetPosition() override;
    int32_t GetSize() override;
    void Seek(int32_t position) override;
    void Truncate() override;

private:
    plat::TStream* stream_;
};

} // namespace kv

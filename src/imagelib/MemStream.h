#pragma once
// A seekable in-memory stream kept as a chain of blocks, so that growth never
// moves bytes already written.
#include "imagelib/Streams.h"

namespace kv {

constexpr int32_t MemStreamBlockSize = 4096;

class TMemStream : public TSeekableStream {
public:
    struct Block {
        int32_t Capacity;
        Block* Next;
        uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
    };

    TMemStream();
    ~TMemStream() override;
    const char* ClassName() const override { return "TMemStream"; }

    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t GetPosition() override { return position_; }
    int32_t GetSize() override { return size_; }
    void Seek(int32_t position) override;
    void Truncate() override;
    void Clear();

    // For inspection: the chain's first block (nullptr while nothing was written).
    const Block* FirstBlock() const { return first_; }

private:
    Block* first_ = nullptr;
    Block* current_;
    int32_t offset_ = 0;
    int32_t size_ = 0;
    int32_t position_ = 0;
};

} // namespace kv

/*
 * Stores a stream's bytes in a forward-linked chain of malloc'd blocks, each a Block header
 * followed by its data. The cursor is current_ plus offset_, kept in step with position_, and
 * size_ marks the end of valid bytes. Write overwrites or grows the chain at its end. Read stops
 * at size_. Seek walks the chain forward, rewinding to the first block when moving back.
 */
#include "imagelib/MemStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kv {

namespace {
// The shared empty block a new or cleared stream starts on: capacity 0, so the
// first write moves past it; no stream frees or writes into it.
TMemStream::Block emptyBlock{0, nullptr};

// Header and data share one allocation, so a single free releases a block.
TMemStream::Block* NewBlock(int32_t capacity) {
    void* memory = std::malloc(sizeof(TMemStream::Block) + size_t(capacity));
    if (!memory) throw plat::EOutOfMemory("Out of memory");
    return new (memory) TMemStream::Block{capacity, nullptr};
}
} // namespace

TMemStream::TMemStream() : current_(&emptyBlock) {
    CanRead = true;
    CanWrite = true;
}

TMemStream::~TMemStream() {
    Clear();
}

void TMemStream::Clear() {
    for (Block* b = first_; b;) {
        Block* next = b->Next;
        std::free(b);
        b = next;
    }
    first_ = nullptr;
    current_ = &emptyBlock;
    offset_ = size_ = position_ = 0;
}

int32_t TMemStream::Write(const void* buffer, int32_t count) {
    const auto* src = static_cast<const uint8_t*>(buffer);
    int32_t remaining = count;
    while (remaining > 0) {
        // A full block, which the shared empty block always is, sends the write to the next block
        // or to a new one of max(4096, remaining) bytes. For example, writing 100 then 5000 bytes
        // fills 3996 more of the first block and then starts a new 4096-byte block.
        if (offset_ == current_->Capacity) {
            if (current_->Next) {
                current_ = current_->Next;
            } else {
                Block* block = NewBlock(std::max(MemStreamBlockSize, remaining));
                // While first_ is null, current_ is the shared empty block, whose Next must stay
                // null.
                if (!first_)
                    first_ = block;
                else
                    current_->Next = block;
                current_ = block;
            }
            offset_ = 0;
        }
        const int32_t n = std::min(remaining, current_->Capacity - offset_);
        std::memcpy(current_->Data() + offset_, src, size_t(n));
        src += n;
        offset_ += n;
        remaining -= n;
    }
    position_ += count;
    size_ = std::max(size_, position_);
    return count;
}

int32_t TMemStream::Read(void* buffer, int32_t count) {
    auto* dst = static_cast<uint8_t*>(buffer);
    int32_t wanted = count;
    while (wanted > 0 && position_ < size_) {
        if (offset_ == current_->Capacity) {
            if (!current_->Next) break;
            current_ = current_->Next;
            offset_ = 0;
        }
        const int32_t n = std::min({wanted, size_ - position_, current_->Capacity - offset_});
        std::memcpy(dst, current_->Data() + offset_, size_t(n));
        dst += n;
        offset_ += n;
        position_ += n;
        wanted -= n;
    }
    // A short read returns the count read, unless StrictRead is set.
    if (wanted > 0 && StrictRead)
        throw plat::EInOutError(std::string("Error reading from stream - ") + ClassName());
    return count - wanted;
}

void TMemStream::Seek(int32_t position) {
    if (position == position_) return;
    if (position < 0 || position > size_) throw plat::EInOutError("Error moving stream pointer");
    // Blocks link only forward, so a backward seek restarts from the chain's start.
    if (position < position_) {
        current_ = first_ ? first_ : &emptyBlock;
        offset_ = 0;
        position_ = 0;
    }
    while (position_ < position) {
        if (offset_ == current_->Capacity) {
            if (!current_->Next) throw plat::Exception("Error in MemStream.Seek");
            current_ = current_->Next;
            offset_ = 0;
        }
        const int32_t n = std::min(position - position_, current_->Capacity - offset_);
        offset_ += n;
        position_ += n;
        if (position_ < position && offset_ == current_->Capacity && !current_->Next)
            throw plat::Exception("Error in MemStream.Seek 2");
    }
}

// Bytes past offset_ in the current block remain but lie beyond the new size_.
void TMemStream::Truncate() {
    if (current_ != &emptyBlock) {
        for (Block* b = current_->Next; b;) {
            Block* next = b->Next;
            std::free(b);
            b = next;
        }
        current_->Next = nullptr;
    }
    size_ = position_;
}

} // namespace kv

#pragma once
// TDynamicList: a growable array of records in one block that belongs to
// someone else's array pointer. The owner reads its records through a plain
// pointer field; the list keeps that field pointing at the block whenever it
// reallocates, so the owner never holds a stale address.
#include "imagelib/StreamUtils.h"
#include "platform/core/CheckedSize.h"
#include "platform/core/Exceptions.h"

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace kv {

template <class T> class TDynamicList : public TStreamClass {
    // Growing moves the records; a throwing move would leave them half moved.
    static_assert(std::is_nothrow_move_constructible_v<T>);

public:
    // owner is the field that always points at the first record (nullptr while
    // nothing was ever added).
    explicit TDynamicList(T*& owner) : owner_(owner) { owner_ = nullptr; }
    ~TDynamicList() override { Clear(); }
    TDynamicList(const TDynamicList&) = delete;
    TDynamicList& operator=(const TDynamicList&) = delete;
    const char* ClassName() const override { return "TDynamicList"; }

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }

    // Appends a default record and returns it. A full list grows to 16 records
    // the first time and doubles afterwards. Raises EOutOfMemory when the block
    // cannot grow.
    T& Add() {
        if (count_ == capacity_) Grow(capacity_ == 0 ? 16 : int64_t(capacity_) * 2);
        new (&owner_[count_]) T();
        return owner_[count_++];
    }

    // Destroys record index and shifts the later ones down; out of range: nothing.
    void Delete(int32_t index) {
        if (index < 0 || index >= count_) return;
        for (int32_t i = index; i + 1 < count_; ++i)
            owner_[i] = std::move(owner_[i + 1]);
        owner_[--count_].~T();
    }

    // Destroys every record, last first, and frees the block.
    void Clear() {
        while (count_ > 0)
            owner_[--count_].~T();
        ::operator delete(owner_, std::align_val_t(alignof(T)));
        owner_ = nullptr;
        capacity_ = 0;
    }

private:
    void Grow(int64_t capacity) {
        const auto records = plat::CheckedMul(capacity, int64_t(sizeof(T)));
        if (!records) throw plat::EOutOfMemory("Out of memory");
        T* block = static_cast<T*>(::operator new(size_t(*records), std::align_val_t(alignof(T))));
        for (int32_t i = 0; i < count_; ++i) {
            new (&block[i]) T(std::move(owner_[i]));
            owner_[i].~T();
        }
        ::operator delete(owner_, std::align_val_t(alignof(T)));
        owner_ = block;
        capacity_ = int32_t(capacity);
    }

    T*& owner_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

} // namespace kv

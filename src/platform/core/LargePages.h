#pragma once
// Large pictures are written once, front to back, right after they are
// allocated: each 4 KiB page then costs a fault and a zero-fill of its own,
// a few ms for a screen-sized picture. Asking for the system's large pages
// where a buffer covers them makes that a handful of faults; and memory
// fresh from the system is zero already, so it need not be cleared again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace plat {

// Advises the kernel to back the pages of [data, data + bytes) with large
// pages where the range covers them; does nothing for small buffers or where
// the system does not offer them. The memory stays the caller's.
void AdviseLargePages(void* data, size_t bytes);

// An allocator whose storage starts zeroed (calloc, which takes large blocks
// straight from the system without clearing them) and large-page advised, and
// which leaves value-initialised elements as they are: a vector of n elements
// made with it holds n zeros without a pass that writes them.
template <class T> struct TZeroedAllocator {
    using value_type = T;
    TZeroedAllocator() = default;
    template <class U> TZeroedAllocator(const TZeroedAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        void* p = std::calloc(n, sizeof(T));
        if (!p) throw std::bad_alloc();
        AdviseLargePages(p, n * sizeof(T));
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }
    // Value-initialisation: the storage is zero already.
    template <class U> void construct(U*) noexcept {}
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U> bool operator==(const TZeroedAllocator<U>&) const noexcept { return true; }
};

// Pixel storage of bitmaps.
using TPixelBytes = std::vector<uint8_t, TZeroedAllocator<uint8_t>>;

} // namespace plat

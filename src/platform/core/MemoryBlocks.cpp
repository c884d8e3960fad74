#include "platform/core/MemoryBlocks.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace plat {

// A block never moves once allocated, so "movable" blocks are plain heap
// blocks with a lock count kept for the platform's return values.
struct TGlobalBlock {
    void* bytes = nullptr;
    size_t size = 0;
    unsigned locks = 0;
};

HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes) {
    // A zero-sized request still yields a block with a usable pointer.
    void* memory = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                           : std::malloc(bytes ? bytes : 1);
    if (!memory) return nullptr;
    auto* block = new (std::nothrow) TGlobalBlock{memory, bytes, 0};
    if (!block) std::free(memory);
    return block;
}

void* GlobalLock(HGLOBAL block) {
    if (!block) return nullptr;
    ++block->locks;
    return block->bytes;
}

bool GlobalUnlock(HGLOBAL block) {
    if (!block || block->locks == 0) return false;
    return --block->locks != 0;
}

size_t GlobalSize(HGLOBAL block) {
    return block ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (block) {
        std::free(block->bytes);
        delete block;
    }
    return nullptr;
}

} // namespace plat

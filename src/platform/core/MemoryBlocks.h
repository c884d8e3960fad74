#pragma once
// Global memory blocks (GlobalAlloc and friends): movable, zero-filled blocks
// that records and scanned pictures travel in between the program, the TWAIN
// manager and the clipboard. A handle is an opaque pointer; Lock gives the
// bytes, which stay put until the block is freed (there is no compaction).
#include <cstddef>
#include <cstdint>

namespace plat {

struct TGlobalBlock;
using HGLOBAL = TGlobalBlock*;

constexpr uint32_t GMEM_FIXED = 0x0000, GMEM_MOVEABLE = 0x0002, GMEM_ZEROINIT = 0x0040;
constexpr uint32_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// nullptr when the memory cannot be had. The block is zero-filled when
// GMEM_ZEROINIT is given.
HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes);
// The block's bytes (nullptr for a null handle); counts the locks.
void* GlobalLock(HGLOBAL block);
// false once the lock count reaches zero (as the platform reports it).
bool GlobalUnlock(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);
// Frees the block; returns nullptr on success (the platform's convention).
HGLOBAL GlobalFree(HGLOBAL block);

} // namespace plat

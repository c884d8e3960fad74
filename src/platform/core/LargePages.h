#pragma once
// Large pictures are written once, front to back, right after they are
// allocated: each 4 KiB page then costs a fault and a zero-fill of its own,
// a few ms for a screen-sized picture. Asking for the system's large pages
// where a buffer covers them makes that a handful of faults.
#include <cstddef>

namespace plat {

// Advises the kernel to back the pages of [data, data + bytes) with large
// pages where the range covers them; does nothing for small buffers or where
// the system does not offer them. The memory stays the caller's.
void AdviseLargePages(void* data, size_t bytes);

} // namespace plat

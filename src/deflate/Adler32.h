#pragma once
// The Adler-32 checksum of RFC 1950 that closes a zlib stream.
#include <cstddef>
#include <cstdint>

namespace kv {

struct TAdler32 {
    uint32_t a = 1;
    uint32_t b = 0;
};

void AdlerInit(TAdler32& sum); // a = 1, b = 0
void AdlerUpdate(TAdler32& sum, const void* buffer, size_t count);
void AdlerUpdateByte(TAdler32& sum, uint8_t byte);
inline uint32_t AdlerValue(const TAdler32& sum) {
    return sum.b << 16 | sum.a;
}

} // namespace kv

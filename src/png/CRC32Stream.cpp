// Table-driven CRC-32, eight bytes per step ("slicing by eight"): table 0 is
// the classic byte table, and table k holds the CRC of a byte followed by k
// zero bytes, so eight lookups replace eight dependent byte steps. The result
// is the same as the byte-at-a-time update.
#include "png/CRC32Stream.h"

#include <array>
#include <cstring>

namespace kv {
namespace {

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Derived at compile time: table[0][n] is n run through eight shift-and-xor
// steps of the reflected polynomial (table[0][1] = 0x77073096).
constexpr CrcTables MakeTables() {
    CrcTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t n = 0; n < 256; ++n)
            t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
    return t;
}

constexpr CrcTables kTables = MakeTables();
static_assert(kTables[0][1] == 0x77073096u);

inline uint32_t Load32LE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

uint32_t UpdateCRC32(uint32_t reg, const uint8_t* data, size_t count) {
    for (; count >= 8; count -= 8, data += 8) {
        const uint32_t lo = Load32LE(data) ^ reg;
        const uint32_t hi = Load32LE(data + 4);
        reg = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
              kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
              kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
    }
    for (; count > 0; --count, ++data)
        reg = kTables[0][(reg ^ *data) & 0xFF] ^ (reg >> 8);
    return reg;
}

TCRC32Stream::TCRC32Stream(TBaseStream* next) : TFilterStream(next) {
    CanRead = next->CanRead;
    CanWrite = next->CanWrite;
}

int32_t TCRC32Stream::Write(const void* buffer, int32_t count) {
    if (count > 0) crc_ = UpdateCRC32(crc_, static_cast<const uint8_t*>(buffer), size_t(count));
    return Next->Write(buffer, count);
}

int32_t TCRC32Stream::Read(void* buffer, int32_t count) {
    const int32_t got = Next->Read(buffer, count);
    if (got > 0) crc_ = UpdateCRC32(crc_, static_cast<const uint8_t*>(buffer), size_t(got));
    return got;
}

} // namespace kv

#pragma once
// The CRC-32 of PNG chunks (ISO 3309 / ITU-T V.42, reflected polynomial
// 0xEDB88320), kept by a filter stream while the chunk passes through it.
#include "imagelib/Streams.h"

#include <cstddef>
#include <cstdint>

namespace kv {

// Advances a CRC register (not inverted) over count bytes.
uint32_t UpdateCRC32(uint32_t reg, const uint8_t* data, size_t count);

class TCRC32Stream : public TFilterStream {
public:
    // Capabilities are those of next; the register starts as after ResetCRC.
    explicit TCRC32Stream(TBaseStream* next);
    const char* ClassName() const override { return "TCRC32Stream"; }

    // Counts all count bytes, then hands them to Next and returns what Next
    // took: a short write still counts every byte.
    int32_t Write(const void* buffer, int32_t count) override;
    // Reads from Next and counts the bytes actually delivered.
    int32_t Read(void* buffer, int32_t count) override;
    // Deliberately not passed on: the chunk writer decides when Next flushes.
    void Flush() override {}

    void ResetCRC() { crc_ = 0xFFFFFFFFu; }
    // The CRC of everything written or read since the last reset.
    uint32_t GetCRC() const { return ~crc_; }

private:
    uint32_t crc_ = 0xFFFFFFFFu;
};

} // namespace kv

// Both sums are taken modulo 65521. Reducing after every byte and reducing once
// per run of bytes give the same sums; the run is as long as b can grow without
// leaving 32 bits: 5552 bytes of 255 each on top of sums just below 65521.
#include "png/Adler32.h"

namespace kv {
namespace {
constexpr uint32_t kBase = 65521;
constexpr size_t kMaxRun = 5552;
} // namespace

void AdlerInit(TAdler32& sum) {
    sum.a = 1;
    sum.b = 0;
}

void AdlerUpdate(TAdler32& sum, const void* buffer, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    uint32_t a = sum.a, b = sum.b;
    while (count > 0) {
        size_t run = count < kMaxRun ? count : kMaxRun;
        count -= run;
        for (; run > 0; --run) {
            a += *p++;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    sum.a = a;
    sum.b = b;
}

void AdlerUpdateByte(TAdler32& sum, uint8_t byte) {
    sum.a += byte;
    if (sum.a >= kBase) sum.a -= kBase;
    sum.b += sum.a;
    if (sum.b >= kBase) sum.b -= kBase;
}

} // namespace kv

// Both sums are taken modulo 65521. Reducing after every byte and reducing once
// per run of bytes give the same sums; the run is as long as b can grow without
// leaving 32 bits: 5552 bytes of 255 each on top of sums just below 65521.
#include "deflate/Adler32.h"

#include "deflate/DeflateKernels.h"

namespace kv {
namespace {
constexpr uint32_t kBase = 65521;
constexpr size_t kMaxRun = 5552;

} // namespace

void kernels::AdlerRunPortable(uint32_t& a, uint32_t& b, const uint8_t* p, size_t count) {
    for (; count > 0; --count) {
        a += *p++;
        b += a;
    }
}

void AdlerInit(TAdler32& sum) {
    sum.a = 1;
    sum.b = 0;
}

void AdlerUpdate(TAdler32& sum, const void* buffer, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    uint32_t a = sum.a, b = sum.b;
    TAdlerRun* const addRun = DeflateKernels().AdlerRun.Run;
    while (count > 0) {
        const size_t run = count < kMaxRun ? count : kMaxRun;
        addRun(a, b, p, run);
        p += run;
        count -= run;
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

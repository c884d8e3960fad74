// libFuzzer: any picture must code into Group 4 data that libtiff decodes back
// to exactly its pixels. The first two bytes give the width (1 to 5000), the
// rest are the rows, bits packed most significant first, 1 black; a last
// partial row is dropped.
#include "documents/Group4Encoder.h"
#include "support/Decoders.h"

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "group 4 round trip: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 16)) return 0;
    const int32_t width = int32_t((data[0] | data[1] << 8) % 5000 + 1);
    const size_t rowBytes = (size_t(width) + 7) / 8;
    const int32_t height = int32_t((size - 2) / rowBytes);
    if (height == 0) return 0;
    const uint8_t* rows = data + 2;

    kv::TGroup4Encoder encoder(width);
    for (int32_t y = 0; y < height; ++y)
        encoder.EncodeRow(rows + size_t(y) * rowBytes);
    encoder.Finish();
    std::vector<uint8_t> coded = encoder.Output();

    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    char name[] = "/tmp/kv-group4-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return 0;
    close(fd);
    const std::vector<uint8_t> decoded = kvtest::DecodeGroup4Strip(name, coded, width, height);
    unlink(name);
    if (decoded.size() != rowBytes * size_t(height)) Fail("libtiff refuses the data");
    // Bits past the width are not pictures' pixels.
    const uint8_t keep = width % 8 ? uint8_t(0xFF << (8 - width % 8)) : 0xFF;
    for (int32_t y = 0; y < height; ++y)
        for (size_t i = 0; i < rowBytes; ++i) {
            const uint8_t mask = i + 1 == rowBytes ? keep : 0xFF;
            if ((rows[size_t(y) * rowBytes + i] ^ decoded[size_t(y) * rowBytes + i]) & mask)
                Fail("decoded pixels differ");
        }
    return 0;
}

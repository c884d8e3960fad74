#pragma once
// Helpers of the PNG writer's tests: the reference decoders (zlib, libpng)
// wrapped for byte vectors, and small streams that misbehave on purpose.
#include "imagelib/MemStream.h"
#include "imagelib/Streams.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kvtest {

using Bytes = std::vector<uint8_t>;

// Everything written to a TMemStream, from its start.
Bytes StreamBytes(kv::TMemStream& stream);

// n bytes drawn from rng, which the caller seeds so that a failure repeats.
Bytes RandomBytes(size_t n, std::mt19937& rng);

// zlib's inflate of a raw deflate stream (windowBits -15) or a zlib stream.
// Fails (nullopt) unless the stream ends properly and uses exactly all input.
std::optional<Bytes> InflateRaw(const Bytes& deflated);
std::optional<Bytes> InflateZlib(const Bytes& zlibStream);

// Deflates data with TDeflateStream, handing it over in pieces of at most
// piece bytes (0: in one call).
Bytes Deflate(const Bytes& data, size_t piece = 0);

struct DecodedPng {
    uint32_t Width = 0, Height = 0;
    int BitDepth = 0, ColorType = 0, FilterMethod = 0;
    Bytes Pixels;                 // rows as the file holds them, after undoing filters
    std::vector<uint8_t> Palette; // R, G, B triplets
    std::string Error;
};
// libpng's decode. For mng, the MNG signature, a 28-byte MHDR and a closing
// MEND are checked; libpng reads the PNG datastream between them and is
// allowed MNG filter method 64, whose differencing it undoes.
DecodedPng DecodePng(const Bytes& file, bool mng = false);

struct Chunk {
    std::string Type;
    Bytes Data;
    uint32_t Crc;
};
// The chunks after the 8-byte signature, as laid out (no checking).
std::vector<Chunk> SplitChunks(const Bytes& file);

// A stream that is not seekable, over another stream.
class TPassStream : public kv::TFilterStream {
public:
    explicit TPassStream(kv::TBaseStream* next) : TFilterStream(next) { CanWrite = true; }
};

// Accepts at most half of every write (rounded up), and remembers what it took.
class TShortWriteStream : public kv::TBaseStream {
public:
    TShortWriteStream() { CanWrite = true; }
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Available() override { return 0; }
    Bytes Taken;
};

// Takes limit bytes, then raises EInOutError on every write.
class TFailingStream : public kv::TBaseStream {
public:
    explicit TFailingStream(size_t limit) : limit_(limit) { CanWrite = true; }
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Available() override { return 0; }
    size_t Written = 0;

private:
    size_t limit_;
};

} // namespace kvtest

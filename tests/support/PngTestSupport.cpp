/*
 * Byte-level helpers for PNG and MNG tests: a memory stream read out whole, seeded random bytes,
 * zlib inflation as a reference decoder, deflation through the project's TDeflateStream fed in
 * pieces, libpng decoding from memory, chunk splitting, and two streams that misbehave on Write.
 */
#include "support/PngTestSupport.h"

#include "deflate/Deflate.h"

#include <csetjmp>
#include <cstring>
#include <png.h>
#include <zlib.h>

namespace kvtest {

Bytes StreamBytes(kv::TMemStream& stream) {
    Bytes out(size_t(stream.GetSize()));
    // Seeks to the start so the whole stream is returned whatever its position; the position is
    // left at the end.
    stream.Seek(0);
    if (!out.empty()) stream.Read(out.data(), int32_t(out.size()));
    return out;
}

Bytes RandomBytes(size_t n, std::mt19937& rng) {
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

namespace {
std::optional<Bytes> Inflate(const Bytes& in, int windowBits) {
    z_stream z{};
    // A windowBits of -15 means raw deflate and 15 means a zlib header and trailer, as the two
    // wrappers below pass.
    if (inflateInit2(&z, windowBits) != Z_OK) return std::nullopt;
    Bytes out;
    Bytes chunk(1 << 16);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    int rc;
    do {
        z.next_out = chunk.data();
        z.avail_out = uInt(chunk.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (rc == Z_OK);
    // Success also requires all input to be consumed, so bytes trailing the stream count as
    // failure.
    const bool ok = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!ok) return std::nullopt;
    return out;
}
} // namespace

std::optional<Bytes> InflateRaw(const Bytes& deflated) {
    return Inflate(deflated, -15);
}
std::optional<Bytes> InflateZlib(const Bytes& zlibStream) {
    return Inflate(zlibStream, 15);
}

Bytes Deflate(const Bytes& data, size_t piece) {
    kv::TMemStream out;
    {
        kv::TDeflateStream deflate(&out, -1);
        // A piece of 0 means one write of all the data; empty data gives no write. For 10 bytes in
        // pieces of 4 the writes are 4, 4 and 2.
        if (piece == 0) piece = data.size() + 1;
        for (size_t at = 0; at < data.size(); at += piece)
            deflate.Write(data.data() + at, int32_t(std::min(piece, data.size() - at)));
        // Close runs inside the block so the deflated output is in out before it is read.
        deflate.Close();
    }
    return StreamBytes(out);
}

namespace {
struct Reader {
    const Bytes* file;
    size_t at;
};

void ReadFromMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // png_error does not return, so no copy past the end ever happens.
    if (r->at + length > r->file->size()) png_error(png, "read past the end");
    std::memcpy(data, r->file->data() + r->at, length);
    r->at += length;
}

void OnError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    // Jumps to the setjmp in DecodePng after recording libpng's message.
    png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = std::string("warning: ") + message;
}
} // namespace

DecodedPng DecodePng(const Bytes& file, bool mng) {
    static const uint8_t kMng[8] = {138, 77, 78, 71, 13, 10, 26, 10};
    DecodedPng d;
    if (mng && (file.size() < 8 || std::memcmp(file.data(), kMng, 8) != 0)) {
        d.Error = "no MNG signature";
        return d;
    }
    // An MNG file holds the PNG datastream between its MHDR and its MEND.
    static const uint8_t kMend[12] = {0, 0, 0, 0, 'M', 'E', 'N', 'D', 0x21, 0x20, 0xF7, 0xD5};
    // The PNG datastream must start right after the signature and a 40-byte MHDR chunk, and the
    // file must end in the exact 12-byte MEND chunk.
    if (mng &&
        (file.size() < 8 + 40 + 12 || std::memcmp(file.data() + 8, "\0\0\0\x1CMHDR", 8) != 0 ||
         std::memcmp(file.data() + file.size() - 12, kMend, 12) != 0)) {
        d.Error = "no MHDR or no MEND";
        return d;
    }
    // For MNG, reading starts after MHDR; png_set_sig_bytes tells libpng the 8 signature bytes are
    // already consumed.
    Reader reader{&file, size_t(mng ? 8 + 40 : 0)};
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.Error, OnError, OnWarning);
    png_infop info = png_create_info_struct(png);
    // Any libpng error lands here. Error keeps OnError's text, or a generic text if none was set.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (d.Error.empty()) d.Error = "libpng failed";
        return d;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    if (mng) {
        png_set_sig_bytes(png, 8);
        png_permit_mng_features(png, PNG_FLAG_MNG_FILTER_64);
    }
    png_read_info(png, info);
    int interlace, compression;
    png_get_IHDR(png, info, &d.Width, &d.Height, &d.BitDepth, &d.ColorType, &interlace,
                 &compression, &d.FilterMethod);
    png_colorp palette;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) & PNG_INFO_PLTE)
        for (int i = 0; i < count; ++i)
            d.Palette.insert(d.Palette.end(), {palette[i].red, palette[i].green, palette[i].blue});
    // No transforms are set, so rows keep the file's packing. For example, a 1-bit image 10 pixels
    // wide has 2 bytes per row.
    const size_t rowBytes = png_get_rowbytes(png, info);
    d.Pixels.resize(rowBytes * d.Height);
    rows.resize(d.Height);
    for (uint32_t y = 0; y < d.Height; ++y)
        rows[y] = d.Pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return d;
}

std::vector<Chunk> SplitChunks(const Bytes& file) {
    std::vector<Chunk> chunks;
    size_t at = 8;
    auto be32 = [&](size_t p) {
        return uint32_t(file[p]) << 24 | uint32_t(file[p + 1]) << 16 | uint32_t(file[p + 2]) << 8 |
               file[p + 3];
    };
    // Starts after the 8-byte signature. Each chunk takes 12 bytes plus its data, and a chunk that
    // runs past the end stops the split silently.
    while (at + 12 <= file.size()) {
        const uint32_t length = be32(at);
        if (at + 12 + length > file.size()) break;
        Chunk c;
        c.Type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        c.Data.assign(file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
        // The CRC is stored as read, not checked.
        c.Crc = be32(at + 8 + length);
        chunks.push_back(std::move(c));
        at += 12 + length;
    }
    return chunks;
}

int32_t TShortWriteStream::Write(const void* buffer, int32_t count) {
    // Takes half of count, rounded up: 5 gives 3, 1 gives 1, 0 gives 0.
    const int32_t took = (count + 1) / 2;
    const auto* p = static_cast<const uint8_t*>(buffer);
    Taken.insert(Taken.end(), p, p + took);
    return took;
}

int32_t TFailingStream::Write(const void*, int32_t count) {
    // Writes that reach exactly the limit succeed. With a limit of 10, writes of 6 and then 4
    // pass, and a following 1 throws without being counted.
    if (Written + size_t(count) > limit_) throw plat::EInOutError("disk full");
    Written += size_t(count);
    return count;
}

} // namespace kvtest

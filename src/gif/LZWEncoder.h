#pragma once
// The GIF image data encoder: variable-length-code LZW with a 12-bit code
// limit, written as the LZW minimum code size byte, data sub-blocks of at most
// 255 bytes, and the block terminator.
#include "gif/GIFTypes.h"
#include "platform/core/Stream.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kv {

// Collects bytes into GIF data sub-blocks: every block but the last carries
// exactly 255 bytes; Close() (or destruction) writes the last partial block.
// Reading and seeking raise plat::Exception "Invalid stream operation".
class TGIFWriter final : public plat::TStream {
public:
    explicit TGIFWriter(plat::TStream& output) : output_(output) {}
    ~TGIFWriter() override;
    TGIFWriter(const TGIFWriter&) = delete;
    TGIFWriter& operator=(const TGIFWriter&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;

    void PutByte(uint8_t b) {
        buffer_[fill_++] = b;
        if (fill_ == buffer_.size()) FlushFull();
    }
    // Writes the pending partial block, if any. Errors of the output propagate.
    void Close();

private:
    void FlushFull();
    plat::TStream& output_;
    std::array<uint8_t, 256> buffer_{}; // byte 0 is the sub-block length
    size_t fill_ = 1;
};

// GIF codes are at most 12 bits wide, so the code space is 0..4095. The
// encoder never assigns the last code: when the next free code reaches
// CodeLimit it writes a clear code instead, as decoders of the 87a format
// expect the table to stop one short of the space.
constexpr int MaxCodeWidth = 12;
constexpr uint32_t CodeSpace = 1u << MaxCodeWidth; // 4096
constexpr uint32_t CodeLimit = CodeSpace - 1;      // 4095, never assigned
constexpr uint32_t CodeMask = CodeSpace - 1;

// Packs codes of the current width into the sub-block writer, lowest bit
// first. Kept as a value that the pixel loop copies into locals, so that the
// bucket stays in registers there.
struct TCodePacker {
    TGIFWriter* out = nullptr;
    uint32_t bucket = 0; // pending bits; the bits above them are always 0
    int pending = 0;
    int width = 0;

    // code must be below 2^width (every code the encoder sends is).
    [[gnu::always_inline]] void Pack(uint32_t code) {
        bucket |= code << pending;
        pending += width;
        while (pending >= 8) {
            out->PutByte(uint8_t(bucket));
            bucket >>= 8;
            pending -= 8;
        }
    }
    // Sends the last partial byte, its unused high bits 0.
    void Flush() {
        if (pending > 0) out->PutByte(uint8_t(bucket));
        bucket = 0;
        pending = 0;
    }
};

// The LZW string table: 8009 slots of (key << 12 | code), open addressing. A
// key is prefix * 256 + pixel (below 2^20); a free slot has its upper 20 bits
// set. Probing doubles the slot modulo 8009; 2 has order 4004 there, so each
// probe cycle has 4004 slots and never fills up with the at most 3837 strings
// a table holds between clear codes: a lookup always ends.
class THashTable {
public:
    static constexpr int32_t Size = 8009;
    THashTable() { Clear(); }
    void Clear();
    // Code stored for key, or -1 with slot set to the free slot where the key
    // belongs (valid until the table changes).
    int32_t Find(uint32_t key, int32_t& slot) const {
        for (int32_t h = Primary(key);; h = Next(h)) {
            const uint32_t entry = slots_[h];
            if (entry >= FreeSlot) {
                slot = h;
                return -1;
            }
            if ((entry >> MaxCodeWidth) == key) return int32_t(entry & CodeMask);
        }
    }
    // Insert at the slot a failed Find gave, with no change to the table since.
    void InsertAt(int32_t slot, uint32_t key, uint32_t code) {
        slots_[slot] = (key << MaxCodeWidth) | code;
    }

    // The primary slot, ((key >> 4) xor key) mod 8009. The remainder is taken by
    // multiplying with a 64-bit reciprocal (exact for every 32-bit value): it
    // sits on the encoder's critical path, which a division would lengthen.
    static int32_t Primary(uint32_t key) {
        constexpr uint64_t reciprocal = UINT64_MAX / Size + 1;
        const uint64_t fraction = reciprocal * ((key >> 4) ^ key);
        return int32_t((static_cast<unsigned __int128>(fraction) * Size) >> 64);
    }

private:
    static constexpr uint32_t FreeSlot = ~CodeMask; // all key bits set
    static int32_t Next(int32_t h) {
        const int32_t d = h == 0 ? 1 : Size - h;
        h -= d;
        return h < 0 ? h + Size : h;
    }
    std::array<uint32_t, Size> slots_;
};

// One encoding run over one frame.
class TGIFEncoder {
public:
    virtual ~TGIFEncoder() = default;
    // Writes the minimum code size byte (bitsPerPixel, at least 2), the coded
    // pixels in sub-blocks, then 0x00. pixels holds width × height indices, rows
    // top to bottom; null or an empty size writes the end code alone. Raises
    // GIFException "Color not in color table" for a pixel not below colorCount
    // (nor below 2^(minimum code size), which the code space cannot hold); bytes
    // already written stay in the stream. bitsPerPixel above 8 raises
    // GIFException "Invalid bits per pixel".
    void Encode(plat::TStream& stream, int bitsPerPixel, int32_t width, int32_t height,
                const uint8_t* pixels, int32_t colorCount);

protected:
    // Codes all pixels through packer_ (without the end code), leaving the
    // packer at the width the end code is sent with.
    virtual void Compress() = 0;
    [[noreturn]] static void RaiseBadColor();

    uint32_t colorLimit_ = 0; // pixels must be below this
    int minCodeSize_ = 0;
    int initialWidth_ = 0;
    uint32_t clearCode_ = 0, endCode_ = 0, firstFree_ = 0;
    const uint8_t* pixels_ = nullptr;
    int64_t pixelCount_ = 0;
    TCodePacker packer_;
};

class TLZWEncoder final : public TGIFEncoder {
protected:
    void Compress() override;

private:
    // With 256 colours every byte is a valid pixel and the check drops out.
    template <bool CheckPixels> void CompressPixels();
    std::unique_ptr<THashTable> table_;
    // The last string found or added from each prefix code: (pixel + 1) << 12 |
    // code, 0 for none. Flat areas extend the same strings again and again, and
    // this answers them with one load instead of a hash probe; it only spares
    // lookups and never changes a code. Emptied with the table.
    std::unique_ptr<std::array<uint32_t, CodeSpace>> lastChild_;
};

// The encoder for an encoding method. emRLE is coded with LZW too: its output
// is a valid GIF code stream of its own, and the program never asks for it.
std::unique_ptr<TGIFEncoder> CreateEncoder(TEncodingMethod method);

} // namespace kv

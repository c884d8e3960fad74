#include "gif/LZWEncoder.h"

#include <cstring>

namespace kv {

TGIFWriter::~TGIFWriter() {
    // Destruction during an exception must not throw again; the normal road
    // closes explicitly and sees any write error.
    try {
        Close();
    } catch (...) {
    }
}

int32_t TGIFWriter::Read(void*, int32_t) {
    throw plat::Exception("Invalid stream operation");
}
int64_t TGIFWriter::Seek(int64_t, plat::TSeekOrigin) {
    throw plat::Exception("Invalid stream operation");
}

int32_t TGIFWriter::Write(const void* buffer, int32_t count) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    for (int32_t i = 0; i < count; ++i)
        PutByte(p[i]);
    return count;
}

void TGIFWriter::FlushFull() {
    buffer_[0] = 255;
    fill_ = 1;
    output_.WriteBuffer(buffer_.data(), 256);
}

void TGIFWriter::Close() {
    if (fill_ > 1) {
        const auto n = int32_t(fill_);
        buffer_[0] = uint8_t(n - 1);
        fill_ = 1;
        output_.WriteBuffer(buffer_.data(), n);
    }
}

void THashTable::Clear() {
    std::memset(slots_.data(), 0xFF, sizeof(slots_));
}

void TGIFEncoder::RaiseBadColor() {
    throw GIFException("Color not in color table");
}

void TGIFEncoder::FlushBits() {
    while (pending_ > 0) {
        writer_->PutByte(uint8_t(bucket_));
        bucket_ >>= 8;
        pending_ -= 8;
    }
    pending_ = 0;
}

void TGIFEncoder::Encode(plat::TStream& stream, int bitsPerPixel, int32_t width, int32_t height,
                         const uint8_t* pixels, int32_t colorCount) {
    if (bitsPerPixel < 0 || bitsPerPixel > 8) throw GIFException("Invalid bits per pixel");
    minCodeSize_ = bitsPerPixel < 2 ? 2 : bitsPerPixel;
    const uint8_t sizeByte = uint8_t(minCodeSize_);
    stream.WriteBuffer(&sizeByte, 1);

    initialWidth_ = codeWidth_ = minCodeSize_ + 1;
    clearCode_ = 1u << minCodeSize_;
    endCode_ = clearCode_ + 1;
    firstFree_ = clearCode_ + 2;
    // A pixel at or above the clear code would be read as a control code.
    colorLimit_ = colorCount < 0 ? 0 : uint32_t(colorCount);
    if (colorLimit_ > clearCode_) colorLimit_ = clearCode_;
    bucket_ = 0;
    pending_ = 0;
    pixels_ = pixels;
    pixelCount_ = (pixels && width > 0 && height > 0) ? int64_t(width) * height : 0;

    TGIFWriter writer(stream);
    writer_ = &writer;
    if (pixelCount_ > 0) Compress();
    PackBits(endCode_);
    FlushBits();
    writer.Close();
    writer_ = nullptr;
    const uint8_t terminator = 0;
    stream.WriteBuffer(&terminator, 1);
}

namespace {

// The code packer and table state of one compression run, held in locals of
// the pixel loop so that they stay in registers.
struct TCodeState {
    TGIFWriter& out;
    uint32_t bucket;
    int pending;
    int width;
    uint32_t highest;
    uint32_t nextFree;
    int initialWidth;
    uint32_t clearCode;
    uint32_t firstFree;

    // Bits above the pending ones are always 0 here (they were shifted out), so
    // OR-ing the code in equals masking the bucket first.
    [[gnu::always_inline]] void Pack(uint32_t code) {
        bucket |= code << pending;
        pending += width;
        while (pending >= 8) {
            out.PutByte(uint8_t(bucket));
            bucket >>= 8;
            pending -= 8;
        }
    }
    // Emits one code, then widens the codes when the next free code (not yet
    // stored for this output, as decoders count it) no longer fits.
    [[gnu::always_inline]] void Emit(uint32_t code) {
        Pack(code);
        if (nextFree > highest) {
            ++width;
            // At 12 bits the width stops growing: 4096 is above every code.
            highest = width == 12 ? 4096 : (1u << width) - 1;
        }
    }
    // A clear code at the current width, then an empty table and initial width.
    void Restart(THashTable& table, std::array<uint32_t, 4096>& lastChild) {
        Pack(clearCode);
        width = initialWidth;
        highest = (1u << width) - 1;
        table.Clear();
        lastChild.fill(0);
        nextFree = firstFree;
    }
};

} // namespace

void TLZWEncoder::Compress() {
    table_ = std::make_unique<THashTable>();
    lastChild_ = std::make_unique<std::array<uint32_t, 4096>>();
    if (colorLimit_ >= 256)
        CompressPixels<false>();
    else
        CompressPixels<true>();
    table_.reset();
    lastChild_.reset();
}

template <bool CheckPixels> void TLZWEncoder::CompressPixels() {
    THashTable& table = *table_;
    std::array<uint32_t, 4096>& lastChild = *lastChild_;
    TCodeState state{*writer_,   bucket_,       pending_,   codeWidth_, (1u << codeWidth_) - 1,
                     firstFree_, initialWidth_, clearCode_, firstFree_};
    state.Restart(table, lastChild);
    const uint32_t limit = colorLimit_;
    const uint8_t* p = pixels_;
    const uint8_t* end = pixels_ + pixelCount_;
    uint32_t prefix = *p++;
    if (CheckPixels && prefix >= limit) RaiseBadColor();
    for (; p != end; ++p) {
        const uint32_t pixel = *p;
        if (CheckPixels && pixel >= limit) RaiseBadColor();
        const uint32_t last = lastChild[prefix];
        if ((last >> 12) == pixel + 1) {
            prefix = last & 0xFFF;
            continue;
        }
        const uint32_t key = (prefix << 8) | pixel;
        int32_t slot;
        const int32_t code = table.Find(key, slot);
        if (code >= 0) {
            lastChild[prefix] = ((pixel + 1) << 12) | uint32_t(code);
            prefix = uint32_t(code);
            continue;
        }
        state.Emit(prefix);
        if (state.nextFree >= 4095) {
            state.Restart(table, lastChild);
        } else {
            table.InsertAt(slot, key, state.nextFree);
            lastChild[prefix] = ((pixel + 1) << 12) | state.nextFree;
            ++state.nextFree;
        }
        prefix = pixel;
    }
    state.Emit(prefix);
    // The end code follows at the width reached.
    bucket_ = state.bucket;
    pending_ = state.pending;
    codeWidth_ = state.width;
}

std::unique_ptr<TGIFEncoder> CreateEncoder(TEncodingMethod) {
    return std::make_unique<TLZWEncoder>();
}

} // namespace kv

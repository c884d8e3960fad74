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

int32_t TGIFWriter::Read(void*, int32_t) { throw plat::Exception("Invalid stream operation"); }
int64_t TGIFWriter::Seek(int64_t, plat::TSeekOrigin) {
    throw plat::Exception("Invalid stream operation");
}

int32_t TGIFWriter::Write(const void* buffer, int32_t count) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    for (int32_t i = 0; i < count; ++i) PutByte(p[i]);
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

void THashTable::Clear() { std::memset(slots_.data(), 0xFF, sizeof(slots_)); }

void TGIFEncoder::RaiseBadColor() { throw GIFException("Color not in color table"); }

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

void TLZWEncoder::Restart() {
    restarting_ = true;
    Emit(clearCode_);
    table_->Clear();
    lastChild_->fill(0);
    nextFree_ = firstFree_;
}

void TLZWEncoder::Compress() {
    table_ = std::make_unique<THashTable>();
    lastChild_ = std::make_unique<std::array<uint32_t, 4096>>();
    highestCode_ = (1u << codeWidth_) - 1;
    Restart();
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
        Emit(prefix);
        prefix = pixel;
        if (nextFree_ >= 4095) {
            Restart();
        } else {
            table.InsertAt(slot, key, nextFree_);
            lastChild[key >> 8] = ((key & 0xFF) + 1) << 12 | nextFree_;
            ++nextFree_;
        }
    }
    Emit(prefix);
}

std::unique_ptr<TGIFEncoder> CreateEncoder(TEncodingMethod) {
    return std::make_unique<TLZWEncoder>();
}

} // namespace kv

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

void TGIFEncoder::Encode(plat::TStream& stream, int bitsPerPixel, int32_t width, int32_t height,
                         const uint8_t* pixels, int32_t colorCount) {
    if (bitsPerPixel < 0 || bitsPerPixel > 8) throw GIFException("Invalid bits per pixel");
    minCodeSize_ = bitsPerPixel < 2 ? 2 : bitsPerPixel;
    const uint8_t sizeByte = uint8_t(minCodeSize_);
    stream.WriteBuffer(&sizeByte, 1);

    initialWidth_ = minCodeSize_ + 1;
    clearCode_ = 1u << minCodeSize_;
    endCode_ = clearCode_ + 1;
    firstFree_ = clearCode_ + 2;
    // A pixel at or above the clear code would be read as a control code.
    colorLimit_ = colorCount < 0 ? 0 : uint32_t(colorCount);
    if (colorLimit_ > clearCode_) colorLimit_ = clearCode_;
    pixels_ = pixels;
    pixelCount_ = (pixels && width > 0 && height > 0) ? int64_t(width) * height : 0;

    TGIFWriter writer(stream);
    packer_ = TCodePacker{&writer, 0, 0, initialWidth_};
    if (pixelCount_ > 0) Compress();
    packer_.Pack(endCode_);
    packer_.Flush();
    writer.Close();
    packer_.out = nullptr;
    const uint8_t terminator = 0;
    stream.WriteBuffer(&terminator, 1);
}

namespace {

// The code packer and table state of one compression run, held in locals of
// the pixel loop so that they stay in registers.
struct TCodeState {
    TCodePacker packer;
    uint32_t highest;
    uint32_t nextFree;
    int initialWidth;
    uint32_t clearCode;
    uint32_t firstFree;

    // Emits one code, then widens the codes when the next free code (not yet
    // stored for this output, as decoders count it) no longer fits.
    [[gnu::always_inline]] void Emit(uint32_t code) {
        packer.Pack(code);
        if (nextFree > highest) {
            ++packer.width;
            // At the widest the width stops growing: CodeSpace is above every code.
            highest = packer.width == MaxCodeWidth ? CodeSpace : (1u << packer.width) - 1;
        }
    }
    // A clear code at the current width, then an empty table and initial width.
    void Restart(THashTable& table, std::array<uint32_t, CodeSpace>& lastChild) {
        packer.Pack(clearCode);
        packer.width = initialWidth;
        highest = (1u << packer.width) - 1;
        table.Clear();
        lastChild.fill(0);
        nextFree = firstFree;
    }
};

} // namespace

void TLZWEncoder::Compress() {
    table_ = std::make_unique<THashTable>();
    lastChild_ = std::make_unique<std::array<uint32_t, CodeSpace>>();
    if (colorLimit_ >= 256)
        CompressPixels<false>();
    else
        CompressPixels<true>();
    table_.reset();
    lastChild_.reset();
}

template <bool CheckPixels> void TLZWEncoder::CompressPixels() {
    THashTable& table = *table_;
    std::array<uint32_t, CodeSpace>& lastChild = *lastChild_;
    TCodeState state{packer_,   (1u << packer_.width) - 1, firstFree_, initialWidth_, clearCode_,
                     firstFree_};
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
        if ((last >> MaxCodeWidth) == pixel + 1) {
            prefix = last & CodeMask;
            continue;
        }
        const uint32_t key = (prefix << 8) | pixel;
        int32_t slot;
        const int32_t code = table.Find(key, slot);
        if (code >= 0) {
            lastChild[prefix] = ((pixel + 1) << MaxCodeWidth) | uint32_t(code);
            prefix = uint32_t(code);
            continue;
        }
        state.Emit(prefix);
        if (state.nextFree >= CodeLimit) {
            state.Restart(table, lastChild);
        } else {
            table.InsertAt(slot, key, state.nextFree);
            lastChild[prefix] = ((pixel + 1) << MaxCodeWidth) | state.nextFree;
            ++state.nextFree;
        }
        prefix = pixel;
    }
    state.Emit(prefix);
    // The end code follows at the width reached.
    packer_ = state.packer;
}

std::unique_ptr<TGIFEncoder> CreateEncoder(TEncodingMethod) {
    return std::make_unique<TLZWEncoder>();
}

} // namespace kv

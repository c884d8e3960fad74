// The GIF file layout: signature and logical screen, then each frame's
// extensions, descriptor, local colour table and image data, then the trailer.
// Version and packed fields are derived from the frames on every save, so the
// same image always saves to the same bytes.
#include "gif/GIFImage.h"
#include "gif/LZWEncoder.h"

#include <algorithm>
#include <vector>

namespace kv {

namespace {

// Gathers the many small writes of a save (sub-blocks of 256 bytes) into large
// ones; whatever was gathered reaches the target also when the save fails, so
// a broken save leaves as much of the file as was written.
class TSaveBuffer final : public plat::TStream {
public:
    explicit TSaveBuffer(plat::TStream& target) : target_(target) { buffer_.reserve(Capacity); }
    ~TSaveBuffer() override {
        try {
            Flush();
        } catch (...) {
        }
    }
    int32_t Read(void*, int32_t) override { throw plat::Exception("Invalid stream operation"); }
    int64_t Seek(int64_t, plat::TSeekOrigin) override {
        throw plat::Exception("Invalid stream operation");
    }
    int32_t Write(const void* data, int32_t count) override {
        const auto* p = static_cast<const uint8_t*>(data);
        if (buffer_.size() + size_t(count) > Capacity) Flush();
        if (size_t(count) >= Capacity) {
            target_.WriteBuffer(p, count);
        } else {
            buffer_.insert(buffer_.end(), p, p + count);
        }
        return count;
    }
    void Flush() {
        if (buffer_.empty()) return;
        const std::vector<uint8_t> pending = std::move(buffer_);
        buffer_.clear();
        target_.WriteBuffer(pending.data(), int32_t(pending.size()));
    }

private:
    static constexpr size_t Capacity = 1 << 16;
    plat::TStream& target_;
    std::vector<uint8_t> buffer_;
};

void PutWord(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

int TGIFImage::Version() const {
    int version = 0;
    for (const auto& frame : frames_) {
        version = std::max(version, frame->Version());
        if (version >= 2) break;
    }
    return version;
}

int TGIFImage::ColorResolution() const {
    int r = header_.ColorMap().BitsPerPixel() - 1;
    for (const auto& frame : frames_)
        r = std::max(r, frame->ColorMap().BitsPerPixel() - 1);
    return r;
}

int TGIFImage::BitsPerPixel() const {
    int b = header_.ColorMap().BitsPerPixel();
    for (const auto& frame : frames_)
        b = std::max(b, frame->ColorMap().BitsPerPixel());
    return b;
}

void TGIFHeader::SaveToStream(plat::TStream& stream) const {
    const int version = image_->Version();
    uint8_t bytes[13] = {'G', 'I', 'F', '8', uint8_t(version >= 2 ? '9' : '7'), 'a'};
    PutWord(bytes + 6, width_);
    PutWord(bytes + 8, height_);
    uint8_t packed = 0;
    if (colorMap_.Count() > 0) {
        packed |= 0x80;
        if (colorMap_.Sorted()) packed |= 0x08;
    }
    // Computed from every map even without a global table, so the size bits
    // describe the largest local table (-1 and 0 without maps give 0x77).
    packed |= uint8_t((image_->ColorResolution() * 16) & 0x70);
    packed |= uint8_t((image_->BitsPerPixel() - 1) & 0x07);
    packed_ = packed;
    bytes[10] = packed;
    bytes[11] = background_;
    bytes[12] = aspect_;
    stream.WriteBuffer(bytes, sizeof(bytes));
    if (packed & 0x80) colorMap_.SaveToStream(stream);
}

void TGIFCommentExtension::SaveToStream(plat::TStream& stream) const {
    const uint8_t intro[2] = {0x21, Label()};
    stream.WriteBuffer(intro, 2);
    TGIFWriter blocks(stream);
    blocks.Write(text_.data(), int32_t(text_.size()));
    blocks.Close();
    const uint8_t terminator = 0;
    stream.WriteBuffer(&terminator, 1);
}

void TGIFSubImage::SaveToStream(plat::TStream& stream) const {
    for (const auto& extension : extensions_)
        extension->SaveToStream(stream);
    if (Empty()) return;

    uint8_t packed;
    if (colorMap_.Count() > 0) {
        packed =
            uint8_t(0x80 | (colorMap_.Sorted() ? 0x20 : 0) | ((colorMap_.BitsPerPixel() - 1) & 7));
    } else {
        packed = packed_ & (0x08 | 0x10 | 0x40);
    }
    uint8_t bytes[10] = {0x2C};
    PutWord(bytes + 1, uint32_t(left_));
    PutWord(bytes + 3, uint32_t(top_));
    PutWord(bytes + 5, uint32_t(width_));
    PutWord(bytes + 7, uint32_t(height_));
    packed_ = packed;
    bytes[9] = packed;
    stream.WriteBuffer(bytes, sizeof(bytes));
    colorMap_.SaveToStream(stream);

    int bits = colorMap_.BitsPerPixel();
    int32_t colors = colorMap_.Count();
    if (colors == 0) {
        bits = image_ ? image_->BitsPerPixel() : 0;
        colors = 1 << bits;
    }
    const std::unique_ptr<TGIFEncoder> encoder = CreateEncoder(image_ ? image_->Encoding : emLZW);
    encoder->Encode(stream, bits, width_, height_, pixels_.data(), colors);
}

void TGIFTrailer::SaveToStream(plat::TStream& stream) const {
    const uint8_t trailer = 0x3B;
    stream.WriteBuffer(&trailer, 1);
}

void TGIFImage::SaveToStream(plat::TStream& target) const {
    Progress(psStarting, 0, "Saving...");
    try {
        if (Version() == 0) throw GIFException("Unsupported GIF version");
        TSaveBuffer stream(target);
        header_.SaveToStream(stream);
        for (size_t i = 0; i < frames_.size(); ++i) {
            frames_[i]->SaveToStream(stream);
            Progress(psRunning, int((i + 1) * 100 / frames_.size()), "Saving...");
        }
        trailer_.SaveToStream(stream);
        stream.Flush();
    } catch (...) {
        Progress(psEnding, 0, "Saving...");
        throw;
    }
    Progress(psEnding, 100, "Saving...");
}

} // namespace kv

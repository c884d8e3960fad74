#include "documents/DocumentFile.h"

#include "platform/core/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace kv {
namespace {

// Large enough that the compressors' small pieces cost few system calls.
constexpr size_t kBufferSize = 256 << 10;

} // namespace

TDocumentFile::TDocumentFile(const std::string& path, const std::string& shownName)
    : file_(path, plat::fmCreate, shownName) {
    buffer_.reserve(kBufferSize);
}

TDocumentFile::~TDocumentFile() {
    try {
        Drain();
    } catch (...) {
        // The caller is leaving on an error of its own; the file is incomplete anyway.
    }
}

void TDocumentFile::Write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        if (buffer_.size() == kBufferSize) Drain();
        const size_t n = std::min(size, kBufferSize - buffer_.size());
        buffer_.insert(buffer_.end(), bytes, bytes + n);
        bytes += n;
        size -= n;
    }
}

void TDocumentFile::Drain() {
    if (buffer_.empty()) return;
    file_.WriteBuffer(buffer_.data(), int32_t(buffer_.size()));
    written_ += buffer_.size();
    buffer_.clear();
}

void TDocumentFile::Patch(uint64_t offset, const void* data, size_t size) {
    if (offset + size > Position())
        throw plat::EInvalidOperation("A document can only patch bytes it has written");
    // Bytes still in the buffer change there; those already in the file by a
    // seek there and back.
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0 && offset < written_) {
        const size_t n = size_t(std::min<uint64_t>(size, written_ - offset));
        file_.Seek(int64_t(offset), plat::soBeginning);
        file_.WriteBuffer(bytes, int32_t(n));
        offset += n;
        bytes += n;
        size -= n;
    }
    file_.Seek(int64_t(written_), plat::soBeginning);
    if (size > 0) std::memcpy(buffer_.data() + (offset - written_), bytes, size);
}

void TDocumentFile::Close() {
    Drain();
}

} // namespace kv

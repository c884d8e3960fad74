#pragma once
// The output file of a document: written front to back through a buffer, with
// the position known at every point (the PDF's cross-reference table and the
// TIFF's directory links are offsets) and earlier bytes patched in place (a
// TIFF directory's link to the next one).
#include "platform/core/Stream.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class TDocumentFile {
public:
    // Creates or truncates path: plat::EFCreateError when it cannot. Messages
    // name shownName when given (the file a replacement stands in for).
    TDocumentFile(const std::string& path, const std::string& shownName);
    // Closes the file as far as it was written; errors are lost then.
    ~TDocumentFile();

    // The file's exceptions (plat::EInOutError) on write errors.
    void Write(const void* data, size_t size);
    void Write(std::string_view text) { Write(text.data(), text.size()); }
    // Offset of the next byte written.
    uint64_t Position() const { return written_ + buffer_.size(); }
    // Overwrites size bytes at offset, which lies before Position().
    void Patch(uint64_t offset, const void* data, size_t size);
    // Writes what is buffered; raises on write errors. Flushing to the disk is
    // the replacement's commit.
    void Close();

private:
    void Drain();

    plat::TFileStream file_;
    std::vector<uint8_t> buffer_;
    uint64_t written_ = 0;
};

} // namespace kv

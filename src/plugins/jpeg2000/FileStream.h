#pragma once
// OpenJPEG streams over a stdio file that we open and close ourselves, so that
// a failed open and a failed final flush (a full disk) are both seen.
#include "jpeg2000/OpjHandles.h"

#include <cstdio>
#include <memory>

namespace jp2 {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A stream writing to (reading from) file; file must outlive the stream.
StreamPtr WriteStream(std::FILE* file);
StreamPtr ReadStream(std::FILE* file, uint64_t length);

// Flushes and closes file; false when either fails.
bool CloseFile(FilePtr file);

} // namespace jp2

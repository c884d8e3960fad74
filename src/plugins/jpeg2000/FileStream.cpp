/*
 * Connects OpenJPEG streams to a stdio FILE: the callbacks receive the FILE as user data and
 * translate stdio results into the library's conventions. No free function is given, so the file
 * stays with its FilePtr owner until CloseFile flushes and closes it and reports either failure.
 */
#include "jpeg2000/FileStream.h"

#include <sys/types.h>

namespace jp2 {

namespace {
std::FILE* FileOf(void* user) {
    return static_cast<std::FILE*>(user);
}

OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T bytes, void* user) {
    const size_t written = std::fwrite(buffer, 1, bytes, FileOf(user));
    // A short write returns (OPJ_SIZE_T)-1, which the library takes as failure.
    return written == bytes ? written : OPJ_SIZE_T(-1);
}

OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T bytes, void* user) {
    const size_t read = std::fread(buffer, 1, bytes, FileOf(user));
    return read > 0 ? read : OPJ_SIZE_T(-1); // the library's end-of-stream answer
}

OPJ_OFF_T Skip(OPJ_OFF_T bytes, void* user) {
    // Reports the requested count only when the relative seek succeeds, otherwise -1.
    return ::fseeko(FileOf(user), off_t(bytes), SEEK_CUR) == 0 ? bytes : -1;
}

OPJ_BOOL Seek(OPJ_OFF_T position, void* user) {
    return ::fseeko(FileOf(user), off_t(position), SEEK_SET) == 0 ? OPJ_TRUE : OPJ_FALSE;
}

StreamPtr MakeStream(std::FILE* file, bool input) {
    StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE));
    if (!stream) return nullptr;
    if (input)
        opj_stream_set_read_function(stream.get(), Read);
    else
        opj_stream_set_write_function(stream.get(), Write);
    opj_stream_set_skip_function(stream.get(), Skip);
    opj_stream_set_seek_function(stream.get(), Seek);
    opj_stream_set_user_data(stream.get(), file, nullptr); // closed by its owner
    return stream;
}
} // namespace

StreamPtr WriteStream(std::FILE* file) {
    return MakeStream(file, false);
}

StreamPtr ReadStream(std::FILE* file, uint64_t length) {
    StreamPtr stream = MakeStream(file, true);
    // The caller supplies the file's byte count, which the library is given along with the stream.
    if (stream) opj_stream_set_user_data_length(stream.get(), length);
    return stream;
}

bool CloseFile(FilePtr file) {
    const bool flushed = std::fflush(file.get()) == 0;
    // release hands the FILE to fclose so FileCloser does not close it again; the result is true
    // only when both the flush and the close succeed.
    return std::fclose(file.release()) == 0 && flushed;
}

} // namespace jp2

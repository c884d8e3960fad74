#pragma once
// OpenJPEG's handles, each freed by its own function on every way out, and its
// messages kept off the user's terminal.
#include <openjpeg.h>

#include <memory>

namespace jp2 {

struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// The library reports failures through its return values as well; its texts
// are meant for a developer, not for the program's error box.
inline void SilenceMessages(opj_codec_t* codec) {
    const opj_msg_callback quiet = [](const char*, void*) {};
    opj_set_info_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_error_handler(codec, quiet, nullptr);
}

} // namespace jp2

// libjpeg reports a fatal error by calling error_exit, which must not return.
// Ours jumps back to the one function that drives the compressor (Drive),
// which holds only plain data, so no C++ destructor is skipped; the caller
// then turns the failure into an exception. Exceptions of the row source and
// the sink are caught where they arise, kept, and leave libjpeg the same way,
// so that no C++ exception ever unwinds through libjpeg's C frames.
#include "platform/core/JpegCompressor.h"

#include "platform/core/Exceptions.h"

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <vector>

#include <jpeglib.h>

namespace plat {

namespace {

// The compressed data reaches the sink in pieces of this size.
constexpr size_t OutputBufferSize = 65536;

struct TErrorManager {
    jpeg_error_mgr pub; // first, so that cinfo->err can be cast back
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<TErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings only arise when decoding; stay silent rather than print to stderr.
void IgnoreMessage(j_common_ptr) {}

struct TDestination {
    jpeg_destination_mgr pub;
    const TJpegSink* sink;
    std::vector<JOCTET>* buffer;
    std::exception_ptr error; // what the sink or the row source raised
};

TDestination& DestinationOf(j_compress_ptr cinfo) {
    return *static_cast<TDestination*>(cinfo->client_data);
}

// Hands count bytes of the buffer to the sink; keeps its exception and
// returns false when it fails.
bool Deliver(TDestination& dest, size_t count) {
    try {
        (*dest.sink)(dest.buffer->data(), count);
        return true;
    } catch (...) {
        dest.error = std::current_exception();
        return false;
    }
}

[[noreturn]] void AbandonForSink(j_compress_ptr cinfo) {
    std::longjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump, 1);
}

void InitDestination(j_compress_ptr cinfo) {
    TDestination& dest = DestinationOf(cinfo);
    dest.pub.next_output_byte = dest.buffer->data();
    dest.pub.free_in_buffer = dest.buffer->size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    TDestination& dest = DestinationOf(cinfo);
    // libjpeg calls this with the whole buffer full, whatever free_in_buffer says.
    if (!Deliver(dest, dest.buffer->size())) AbandonForSink(cinfo);
    InitDestination(cinfo);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    TDestination& dest = DestinationOf(cinfo);
    const size_t used = dest.buffer->size() - dest.pub.free_in_buffer;
    if (used > 0 && !Deliver(dest, used)) AbandonForSink(cinfo);
}

// Row r from the source, or nullptr with the source's exception kept.
const uint8_t* FetchRow(const TJpegRowSource& rows, int32_t r, TDestination& dest) {
    try {
        return rows(r);
    } catch (...) {
        dest.error = std::current_exception();
        return nullptr;
    }
}

// The libjpeg call sequence. Holds nothing with a destructor, because
// ErrorExit and the destination callbacks jump back here. Returns false when
// libjpeg, the row source or the sink gave up.
bool Drive(jpeg_compress_struct* cinfo, TErrorManager* err, TDestination* dest,
           const TJpegSettings* settings, const TJpegRowSource* rows) {
    if (setjmp(err->jump)) return false;
    jpeg_create_compress(cinfo);
    dest->pub.init_destination = InitDestination;
    dest->pub.empty_output_buffer = EmptyOutputBuffer;
    dest->pub.term_destination = TermDestination;
    cinfo->dest = &dest->pub;

    cinfo->image_width = JDIMENSION(settings->width);
    cinfo->image_height = JDIMENSION(settings->height);
    // libjpeg-turbo's extended input spaces take the rows in their own order,
    // with no reordering of ours; the file is the one that RGB rows with
    // JCS_RGB would give.
    switch (settings->input) {
    case TJpegInput::Bgrx:
        cinfo->input_components = 4;
        cinfo->in_color_space = JCS_EXT_BGRX;
        break;
    case TJpegInput::Rgb:
        cinfo->input_components = 3;
        cinfo->in_color_space = JCS_EXT_RGB;
        break;
    default:
        cinfo->input_components = 3;
        cinfo->in_color_space = JCS_EXT_BGR;
        break;
    }
    jpeg_set_defaults(cinfo);
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_set_quality(cinfo, settings->quality, TRUE);
    if (settings->grey) jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);
    if (settings->progressive) jpeg_simple_progression(cinfo);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        // libjpeg only reads the rows it is given.
        auto row = const_cast<JSAMPROW>(FetchRow(*rows, int32_t(cinfo->next_scanline), *dest));
        if (row == nullptr) return false;
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

void CompressJpeg(const TJpegSettings& settings, const TJpegRowSource& rows,
                  const TJpegSink& sink) {
    std::vector<JOCTET> output(OutputBufferSize);
    jpeg_compress_struct cinfo{};
    TErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = IgnoreMessage;
    TDestination dest{};
    dest.sink = &sink;
    dest.buffer = &output;
    cinfo.client_data = &dest; // kept by jpeg_create_compress

    const bool done = Drive(&cinfo, &err, &dest, &settings, &rows);
    jpeg_destroy_compress(&cinfo);
    if (!done) {
        if (dest.error) std::rethrow_exception(dest.error);
        throw Exception(err.message);
    }
}

} // namespace plat

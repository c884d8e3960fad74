#include "imagelib/JPEGLoader.h"

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <vector>

#include <jpeglib.h>

// libjpeg reports fatal errors through error_exit, which must not return.
// Ours jumps back to the one function that drives the encoder (CompressRows),
// which holds only plain data, so no C++ destructor is skipped; the caller then
// turns the failure into an exception. Errors of the target stream are caught
// inside the destination callbacks, kept, and leave libjpeg the same way, so
// that no C++ exception ever unwinds through libjpeg's C frames.

namespace kv {

namespace {

constexpr int DefaultQuality = 90;
constexpr size_t OutputBufferSize = 65536;

struct ErrorManager {
    jpeg_error_mgr pub; // first, so that cinfo->err can be cast back
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (corrupt data...) only arise when decoding; stay silent rather
// than print to stderr.
void IgnoreMessage(j_common_ptr) {}

struct Destination {
    jpeg_destination_mgr pub;
    TBaseStream* stream;
    std::vector<JOCTET>* buffer;
    std::exception_ptr error;
};

Destination& DestinationOf(j_compress_ptr cinfo) {
    return *static_cast<Destination*>(cinfo->client_data);
}

// Hands count bytes of the buffer to the stream; keeps the stream's exception
// and returns false when it fails.
bool Deliver(Destination& dest, size_t count) {
    try {
        dest.stream->Write(dest.buffer->data(), int32_t(count));
        return true;
    } catch (...) {
        dest.error = std::current_exception();
        return false;
    }
}

[[noreturn]] void AbandonForStream(j_compress_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void InitDestination(j_compress_ptr cinfo) {
    Destination& dest = DestinationOf(cinfo);
    dest.pub.next_output_byte = dest.buffer->data();
    dest.pub.free_in_buffer = dest.buffer->size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    Destination& dest = DestinationOf(cinfo);
    // libjpeg calls this with the whole buffer full, whatever free_in_buffer says.
    if (!Deliver(dest, dest.buffer->size())) AbandonForStream(cinfo);
    InitDestination(cinfo);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    Destination& dest = DestinationOf(cinfo);
    const size_t used = dest.buffer->size() - dest.pub.free_in_buffer;
    if (used > 0 && !Deliver(dest, used)) AbandonForStream(cinfo);
}

// Row r as 24-bit B, G, R samples: pf24bit rows are used in place, the others
// are converted into buffer as ConvertTo(pf24bit) would convert them.
JSAMPROW RowAsBGR(const TLinearBitmap& bitmap, int32_t r, uint8_t* buffer) {
    const uint8_t* src = bitmap.RowPointer(r);
    const int32_t w = bitmap.Width;
    switch (bitmap.PixelFormat) {
    case plat::pf24bit:
        return const_cast<uint8_t*>(src);
    case plat::pf8bit:
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* bgr = bitmap.Palette + 3 * src[x];
            buffer[3 * x] = bgr[0];
            buffer[3 * x + 1] = bgr[1];
            buffer[3 * x + 2] = bgr[2];
        }
        break;
    case plat::pf16bit:
        for (int32_t x = 0; x < w; ++x)
            buffer[3 * x] = buffer[3 * x + 1] = buffer[3 * x + 2] = src[2 * x + 1];
        break;
    default: // pf32bit
        for (int32_t x = 0; x < w; ++x) {
            buffer[3 * x] = src[4 * x];
            buffer[3 * x + 1] = src[4 * x + 1];
            buffer[3 * x + 2] = src[4 * x + 2];
        }
        break;
    }
    return buffer;
}

// B = G = R in every pixel of the picture as pf24bit would hold it.
bool IsGrey(const TLinearBitmap& bitmap) {
    switch (bitmap.PixelFormat) {
    case plat::pf16bit:
        return true;
    case plat::pf32bit:
        for (int32_t r = 0; r < bitmap.Height; ++r) {
            const uint8_t* p = bitmap.RowPointer(r);
            for (int32_t x = 0; x < bitmap.Width; ++x, p += 4)
                if (p[0] != p[1] || p[1] != p[2]) return false;
        }
        return true;
    default:
        return bitmap.IsGrayScale();
    }
}

// The libjpeg call sequence. Holds nothing with a destructor, because
// ErrorExit and the destination callbacks jump back here. Returns false when
// libjpeg or the stream gave up.
bool CompressRows(jpeg_compress_struct* cinfo, ErrorManager* err, Destination* dest,
                  const TLinearBitmap* bitmap, int quality, bool grey, uint8_t* rowBuffer) {
    if (setjmp(err->jump)) return false;
    jpeg_create_compress(cinfo);
    dest->pub.init_destination = InitDestination;
    dest->pub.empty_output_buffer = EmptyOutputBuffer;
    dest->pub.term_destination = TermDestination;
    cinfo->dest = &dest->pub;

    cinfo->image_width = JDIMENSION(bitmap->Width);
    cinfo->image_height = JDIMENSION(bitmap->Height);
    // Three components in RGB order; libjpeg-turbo's BGR input takes the
    // library's B, G, R rows without reordering and gives the same file.
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_set_quality(cinfo, quality, TRUE);
    if (grey) jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = RowAsBGR(*bitmap, int32_t(cinfo->next_scanline), rowBuffer);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

void TJPEGLoader::LoadFromStream(TBaseStream&, const std::string& ext, TLinearBitmap&) {
    throw EUnsupportedFileFormat("Unsupported file format: " + ext);
}

void TJPEGLoader::SaveToStream(TBaseStream& stream, const std::string&, TLinearBitmap& bitmap) {
    const TPixelFormat format = bitmap.PixelFormat;
    if (!bitmap.Present || (format != plat::pf8bit && format != plat::pf16bit &&
                            format != plat::pf24bit && format != plat::pf32bit))
        throw ELinearBitmap("Unsupported pixel format");

    const int quality = Quality >= 1 ? Quality : DefaultQuality;
    const bool grey = IsGrey(bitmap);
    std::vector<uint8_t> rowBuffer(format == plat::pf24bit ? 0 : size_t(bitmap.Width) * 3);
    std::vector<JOCTET> output(OutputBufferSize);

    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = IgnoreMessage;
    Destination dest{};
    dest.stream = &stream;
    dest.buffer = &output;
    cinfo.client_data = &dest; // kept by jpeg_create_compress

    const bool done = CompressRows(&cinfo, &err, &dest, &bitmap, quality, grey, rowBuffer.data());
    jpeg_destroy_compress(&cinfo);
    if (!done) {
        if (dest.error) std::rethrow_exception(dest.error);
        throw plat::Exception(err.message);
    }
}

} // namespace kv

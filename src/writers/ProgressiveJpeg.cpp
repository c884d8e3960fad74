#include "writers/ProgressiveJpeg.h"

#include "platform/core/Exceptions.h"
#include "platform/core/FileReplacement.h"
#include "platform/core/Stream.h"
#include "writers/BgrRows.h"

#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>

// Needs jpeglib.h first.
#include <jerror.h>

namespace kv {

namespace {

constexpr int Quality = 47;

// libjpeg reports a fatal error by calling error_exit, which must not return.
// It is called from inside the C library, so leaving by a C++ exception would
// unwind through frames that were not built for it; instead it jumps back to
// RunCompressor, which has no C++ objects in scope, and the caller throws.
struct TJpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<TJpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings are not failures and have nowhere to go in a desktop program.
void OnJpegMessage(j_common_ptr) {}

// Compressed data goes straight into a vector that the caller owns, so that
// nothing is left to free by hand when libjpeg gives up half-way.
struct TVectorDestination {
    jpeg_destination_mgr pub;
    std::vector<uint8_t>* data;
};

constexpr size_t FirstBlock = 64 * 1024;

void ExposeFrom(TVectorDestination* dest, size_t used) {
    dest->pub.next_output_byte = dest->data->data() + used;
    dest->pub.free_in_buffer = dest->data->size() - used;
}

void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<TVectorDestination*>(cinfo->dest);
    bool grown = true;
    try {
        dest->data->resize(FirstBlock);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    // Raised outside the handler: the error jumps away and must not leave a
    // C++ exception half-handled.
    if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    ExposeFrom(dest, 0);
}

// Called when the block is full (all of it used): doubles it.
boolean EmptyDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<TVectorDestination*>(cinfo->dest);
    const size_t used = dest->data->size();
    bool grown = true;
    try {
        dest->data->resize(used * 2);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    ExposeFrom(dest, used);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<TVectorDestination*>(cinfo->dest);
    dest->data->resize(dest->data->size() - dest->pub.free_in_buffer);
}

// Runs the whole compression into data; on failure fills error->message and
// returns false. rows are the image's rows, top first, pixelBytes apart.
bool RunCompressor(JSAMPARRAY rows, JDIMENSION width, JDIMENSION height, int pixelBytes,
                   TVectorDestination* dest, TJpegError* error) {
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&error->pub);
    error->pub.error_exit = OnJpegError;
    error->pub.output_message = OnJpegMessage;
    error->message[0] = '\0';
    if (setjmp(error->jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest->pub.init_destination = InitDestination;
    dest->pub.empty_output_buffer = EmptyDestination;
    dest->pub.term_destination = TermDestination;
    cinfo.dest = &dest->pub;
    cinfo.image_width = width;
    cinfo.image_height = height;
    // The rows store blue, green, red; libjpeg-turbo's extended input spaces
    // read red from the third byte, so the rows need no reordering. The file
    // is the one that RGB rows with JCS_RGB would give.
    cinfo.input_components = pixelBytes;
    cinfo.in_color_space = pixelBytes == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&cinfo, Quality, TRUE);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
        jpeg_write_scanlines(&cinfo, rows + cinfo.next_scanline,
                             cinfo.image_height - cinfo.next_scanline);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

std::vector<uint8_t> CompressProgressiveJpeg(const plat::TBitmap& bitmap) {
    if (bitmap.Empty()) throw plat::Exception("Bitmap is empty");
    const TBgrRows source(bitmap);
    std::vector<JSAMPROW> rows(static_cast<size_t>(source.Height()));
    for (int32_t r = 0; r < source.Height(); ++r)
        rows[static_cast<size_t>(r)] = const_cast<JSAMPROW>(source.Row(r));

    std::vector<uint8_t> data;
    TVectorDestination dest{};
    dest.data = &data;
    TJpegError error;
    if (!RunCompressor(rows.data(), static_cast<JDIMENSION>(source.Width()),
                       static_cast<JDIMENSION>(source.Height()), source.PixelBytes(), &dest,
                       &error))
        throw plat::Exception(error.message);
    return data;
}

void SaveProgressiveJpeg(const plat::TBitmap& bitmap, const std::string& fileName) {
    const std::vector<uint8_t> data = CompressProgressiveJpeg(bitmap);
    plat::TFileReplacement output(fileName);
    {
        plat::TFileStream file(output.Path(), plat::fmCreate, fileName);
        file.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    }
    output.Commit();
}

} // namespace kv

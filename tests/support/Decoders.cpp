/*
 * Test-side readers that open files through libpng, giflib, libtiff and libjpeg, independent of
 * the code under test, and return R, G, B bytes or the library's raw view of a file. Each reader
 * fills an out struct field by field and sets ok only at the end, so any early return leaves ok
 * false with the library's text in error. DecodeGif builds on ReadGifFile and DecodeJpeg on
 * ReadJpeg. The TIFF and JPEG readers catch library errors and warnings through callbacks: libtiff
 * warnings are collected in a file-level string, and libjpeg errors jump back with longjmp.
 */
#include "support/Decoders.h"

#include "support/TempDir.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <memory>
#include <utility>

namespace kvtest {

TDecoded DecodePng(const std::string& fileName) {
    TDecoded out;
    // The simplified API needs a zeroed struct with only the version set before the begin call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, fileName.c_str())) {
        out.error = image.message;
        return out;
    }
    // The format has to be set before PNG_IMAGE_SIZE, which computes from it. For example, 10 × 4
    // in RGB gives 10 * 3 * 4 = 120 bytes.
    image.format = PNG_FORMAT_RGB;
    out.width = int32_t(image.width);
    out.height = int32_t(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means packed rows, top row first, which matches TDecoded.rgb.
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        out.error = image.message;
        // Releases what the successful begin call opened, because the finish call failed.
        png_image_free(&image);
        return out;
    }
    out.ok = true;
    return out;
}

TGifFile ReadGifFile(const std::string& fileName) {
    TGifFile out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(fileName.c_str(), &error);
    if (!gif) {
        out.error = std::string("giflib cannot open it: ") + GifErrorString(error);
        return out;
    }
    // DGifSlurp reads every frame into memory, so frames and SavedImages are valid only after it
    // succeeds.
    if (DGifSlurp(gif) != GIF_OK) {
        out.error = std::string("giflib rejects it: ") + GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return out;
    }
    out.screenWidth = gif->SWidth;
    out.screenHeight = gif->SHeight;
    out.frames = gif->ImageCount;
    // A file with no frames still counts as ok, with empty indices and no colour table; DecodeGif
    // refuses it.
    if (gif->ImageCount > 0) {
        const SavedImage& frame = gif->SavedImages[0];
        out.width = frame.ImageDesc.Width;
        out.height = frame.ImageDesc.Height;
        // Copies exactly width * height indices, the first frame's own rectangle, not the logical
        // screen.
        out.indices.assign(frame.RasterBits,
                           frame.RasterBits + size_t(out.width) * size_t(out.height));
        const ColorMapObject* map =
            frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        if (map)
            for (int i = 0; i < map->ColorCount; ++i)
                out.colourTable.insert(
                    out.colourTable.end(),
                    {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    }
    out.ok = true;
    DGifCloseFile(gif, &error);
    return out;
}

TDecoded DecodeGif(const std::string& fileName) {
    TDecoded out;
    const TGifFile gif = ReadGifFile(fileName);
    if (!gif.ok || gif.frames < 1 || gif.colourTable.empty()) {
        out.error = gif.ok ? "no frame or no colour table" : gif.error;
        return out;
    }
    out.width = gif.width;
    out.height = gif.height;
    // Each table entry is three bytes, so a 12-byte table gives 4 colours.
    out.colours = int(gif.colourTable.size() / 3);
    for (const uint8_t index : gif.indices) {
        // An index past the table wraps around instead of reading beyond it. With 4 colours, index
        // 6 uses entry 2, bytes 6 to 8.
        const size_t entry = size_t(index % out.colours) * 3;
        out.rgb.insert(out.rgb.end(), gif.colourTable.begin() + entry,
                       gif.colourTable.begin() + entry + 3);
    }
    out.ok = true;
    return out;
}

namespace {
// libtiff's warnings of the file being read; a file we wrote gives none.
std::string tiffWarnings;
void KeepTiffWarning(const char* module, const char* format, va_list args) {
    char text[512];
    // vsnprintf cuts a longer warning to 511 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    tiffWarnings += std::string(module ? module : "") + ": " + text + "\n";
}
} // namespace

TDecoded DecodeTiff(const std::string& fileName) {
    TDecoded out;
    tiffWarnings.clear();
    // The handler is swapped in only around TIFFOpen, so only warnings about the header and
    // directory are collected; the previous handler is restored right after.
    const TIFFErrorHandler previous = TIFFSetWarningHandler(KeepTiffWarning);
    // unique_ptr calls TIFFClose only on a non-null handle, so a failed open is never closed.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(fileName.c_str(), "r"), TIFFClose);
    TIFFSetWarningHandler(previous);
    if (!tiff) {
        out.error = "TIFFOpen failed";
        return out;
    }
    if (!tiffWarnings.empty()) {
        out.error = "libtiff warns: " + tiffWarnings;
        return out;
    }
    uint32_t w = 0, h = 0;
    // If a tag is missing, w or h stays 0, giving an empty raster.
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(size_t(w) * h);
    // Each uint32 packs one pixel; ORIENTATION_TOPLEFT makes the raster top row first whatever
    // orientation the file declares.
    if (!TIFFReadRGBAImageOriented(tiff.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        out.error = "TIFFReadRGBAImage failed";
        return out;
    }
    out.width = int32_t(w);
    out.height = int32_t(h);
    for (uint32_t p : raster)
        out.rgb.insert(out.rgb.end(),
                       {uint8_t(TIFFGetR(p)), uint8_t(TIFFGetG(p)), uint8_t(TIFFGetB(p))});
    out.ok = true;
    return out;
}

std::vector<uint8_t> DecodeGroup4Strip(const std::string& file, const std::vector<uint8_t>& data,
                                       int32_t width, int32_t height) {
    std::vector<uint8_t> decoded;
    {
        // The writer lives in its own scope so it can be closed before the same file is reopened
        // for reading.
        std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen(file.c_str(), "w"), TIFFClose);
        if (t) {
            TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, uint32_t(width));
            TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, uint32_t(height));
            TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            // One strip holds every row, so strip 0 is the whole picture.
            TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, uint32_t(height));
            std::vector<uint8_t> raw = data; // libtiff takes the strip as writable
            if (TIFFWriteRawStrip(t.get(), 0, raw.data(), tmsize_t(raw.size())) < 0) t.reset();
        }
        if (t) {
            // Closing the writer flushes the directory, which the reader needs in order to find
            // the strip.
            t.reset();
            std::unique_ptr<TIFF, void (*)(TIFF*)> in(TIFFOpen(file.c_str(), "r"), TIFFClose);
            if (in) {
                // TIFFStripSize gives rows of (width + 7) / 8 bytes times height. For width 10 and
                // height 3 that is 2 * 3 = 6 bytes.
                decoded.resize(size_t(TIFFStripSize(in.get())));
                // A short or failed read empties the result, so callers see only complete strips.
                if (TIFFReadEncodedStrip(in.get(), 0, decoded.data(), tmsize_t(decoded.size())) !=
                    tmsize_t(decoded.size()))
                    decoded.clear();
            }
        }
    }
    return decoded;
}

namespace {
// manager must stay the first member: JpegFail casts info->err, which points at it, back to the
// whole struct.
struct TJpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};
// Replaces libjpeg's default error_exit, which must not return. It formats the message into the
// struct, then jumps back to ReadJpegInto.
void JpegFail(j_common_ptr info) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    longjmp(error->jump, 1);
}

// Holds nothing with a destructor: JpegFail returns here on a libjpeg error.
bool ReadJpegInto(jpeg_decompress_struct* info, TJpegError* error, const std::vector<uint8_t>* file,
                  bool asRgb, TJpegFile* out) {
    // setjmp returns nonzero only when JpegFail jumps here, and that path reports failure.
    if (setjmp(error->jump)) return false;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, file->data(), static_cast<unsigned long>(file->size()));
    jpeg_read_header(info, TRUE);
    out->progressive = info->progressive_mode;
    out->components = info->num_components;
    // A table slot that is absent leaves its array at the zeros from value-initialisation.
    for (int i = 0; i < 64; ++i) {
        if (info->quant_tbl_ptrs[0]) out->luminance[i] = info->quant_tbl_ptrs[0]->quantval[i];
        if (info->quant_tbl_ptrs[1]) out->chrominance[i] = info->quant_tbl_ptrs[1]->quantval[i];
    }
    // The output colour space must be chosen before jpeg_start_decompress, which fixes
    // output_components from it.
    if (asRgb) info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);
    out->width = int32_t(info->output_width);
    out->height = int32_t(info->output_height);
    out->outputComponents = info->output_components;
    // For example, 100 pixels wide in RGB gives a stride of 300 bytes.
    const size_t stride = size_t(out->width) * size_t(out->outputComponents);
    out->samples.resize(stride * size_t(out->height));
    // Reads one scanline at a time straight into its row of samples, using output_scanline as the
    // row index.
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = out->samples.data() + size_t(info->output_scanline) * stride;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return true;
}

} // namespace

TJpegFile ReadJpeg(const std::vector<uint8_t>& file, bool asRgb) {
    TJpegFile out;
    jpeg_decompress_struct info{};
    TJpegError error{};
    info.err = jpeg_std_error(&error.manager);
    // Only error_exit is overridden; warnings and messages keep jpeg_std_error's handlers.
    error.manager.error_exit = JpegFail;
    out.ok = ReadJpegInto(&info, &error, &file, asRgb, &out);
    if (!out.ok) out.error = error.message;
    // Destroying runs on both outcomes, because the decompressor was created before any point at
    // which JpegFail can jump.
    jpeg_destroy_decompress(&info);
    return out;
}

TDecoded DecodeJpeg(const std::string& fileName) {
    TDecoded out;
    const std::vector<uint8_t> bytes = ReadFileBytes(fileName);
    // An empty result is reported as unreadable, so a zero-length file is refused here before
    // libjpeg sees it.
    if (bytes.empty()) {
        out.error = "cannot read " + fileName;
        return out;
    }
    // asRgb defaults to true, so samples hold three bytes per pixel, the layout TDecoded.rgb
    // expects.
    TJpegFile jpeg = ReadJpeg(bytes);
    out.ok = jpeg.ok;
    out.error = jpeg.error;
    out.width = jpeg.width;
    out.height = jpeg.height;
    out.progressive = jpeg.progressive;
    out.rgb = std::move(jpeg.samples);
    return out;
}

} // namespace kvtest

#include "Decoders.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <memory>

namespace kvtest {

TDecoded DecodePng(const std::string& fileName) {
    TDecoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, fileName.c_str())) {
        out.error = image.message;
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    out.width = int32_t(image.width);
    out.height = int32_t(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        out.error = image.message;
        png_image_free(&image);
        return out;
    }
    out.ok = true;
    return out;
}

TDecoded DecodeGif(const std::string& fileName) {
    TDecoded out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(fileName.c_str(), &error);
    if (!gif) {
        out.error = GifErrorString(error);
        return out;
    }
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        out.error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return out;
    }
    const SavedImage& frame = gif->SavedImages[0];
    const ColorMapObject* map =
        frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    out.width = frame.ImageDesc.Width;
    out.height = frame.ImageDesc.Height;
    out.colours = map ? map->ColorCount : 0;
    for (int32_t i = 0; i < out.width * out.height && map; ++i) {
        const GifColorType c = map->Colors[frame.RasterBits[i] % map->ColorCount];
        out.rgb.insert(out.rgb.end(), {c.Red, c.Green, c.Blue});
    }
    out.ok = map != nullptr;
    DGifCloseFile(gif, &error);
    return out;
}

namespace {
// libtiff's warnings of the file being read; a file we wrote gives none.
std::string tiffWarnings;
void KeepTiffWarning(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    tiffWarnings += std::string(module ? module : "") + ": " + text + "\n";
}
} // namespace

TDecoded DecodeTiff(const std::string& fileName) {
    TDecoded out;
    tiffWarnings.clear();
    const TIFFErrorHandler previous = TIFFSetWarningHandler(KeepTiffWarning);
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
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(size_t(w) * h);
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

namespace {
struct TJpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};
void JpegFail(j_common_ptr info) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    longjmp(error->jump, 1);
}
} // namespace

TDecoded DecodeJpeg(const std::string& fileName) {
    TDecoded out;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(fileName.c_str(), "rb"), std::fclose);
    if (!file) {
        out.error = "cannot open";
        return out;
    }
    jpeg_decompress_struct info{};
    TJpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    if (setjmp(error.jump)) {
        out.error = error.message;
        jpeg_destroy_decompress(&info);
        return out;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    out.progressive = jpeg_has_multiple_scans(&info);
    jpeg_start_decompress(&info);
    out.width = int32_t(info.output_width);
    out.height = int32_t(info.output_height);
    out.rgb.resize(size_t(out.width) * out.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.rgb.data() + size_t(info.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out.ok = true;
    return out;
}

} // namespace kvtest

/*
 * Checks the host picture and copies it into a three-component 8-bit sRGB library image. It then
 * sets encoder parameters from the picture's size and the options, and encodes through a stream
 * over the output file. The file is created only after the pixel format, sizes and encoder setup
 * have passed, so those failures leave no file behind.
 */
#include "jpeg2000/Writer.h"

#include "jpeg2000/FileStream.h"
#include "jpeg2000/OpjHandles.h"

#include <algorithm>
#include <climits>

namespace jp2 {

namespace {

// Resolution levels: as many as the default allows, but the smallest level
// must keep at least one sample per side, or the encoder refuses small images.
int ResolutionLevels(int32_t width, int32_t height) {
    // Worked case: for a 20 x 100 image the side goes 20, 10, 5, 2, 1 and the levels go 1 to 5. A
    // one-pixel side keeps 1 level, and large images stop at 6.
    int levels = 1;
    for (int32_t side = std::min(width, height); side > 1 && levels < 6; side /= 2)
        ++levels;
    return levels;
}

// Three 8-bit components filled from the host's rows.
ImagePtr MakeImage(const TImageContainer& picture) {
    // Each component covers the full grid (dx = dy = 1) with unsigned 8-bit samples.
    opj_image_cmptparm_t parameters[3]{};
    for (auto& p : parameters) {
        p.dx = p.dy = 1;
        p.w = OPJ_UINT32(picture.Width);
        p.h = OPJ_UINT32(picture.Height);
        p.prec = 8;
        p.sgnd = 0;
    }
    ImagePtr image(opj_image_create(3, parameters, OPJ_CLRSPC_SRGB));
    if (!image) return nullptr;
    image->x0 = image->y0 = 0;
    image->x1 = OPJ_UINT32(picture.Width);
    image->y1 = OPJ_UINT32(picture.Height);

    const auto* pixels = static_cast<const uint8_t*>(picture.Pixels);
    const auto* palette = static_cast<const uint8_t*>(picture.Palette);
    const bool indexed = picture.PixelType == KV_PIXELS_INDEXED8;
    OPJ_INT32* red = image->comps[0].data;
    OPJ_INT32* green = image->comps[1].data;
    OPJ_INT32* blue = image->comps[2].data;
    size_t i = 0;
    for (int32_t y = 0; y < picture.Height; ++y) {
        // Rows advance by BytesPerLine, which may be larger than the bytes a row uses.
        const uint8_t* row = pixels + size_t(y) * size_t(picture.BytesPerLine);
        for (int32_t x = 0; x < picture.Width; ++x, ++i) {
            // Both paths read blue, green, red in that order. An indexed pixel reads three bytes
            // at 3 * index, so the palette must cover the highest index in use.
            const uint8_t* bgr = indexed ? palette + 3 * size_t(row[x]) : row + 3 * size_t(x);
            blue[i] = bgr[0];
            green[i] = bgr[1];
            red[i] = bgr[2];
        }
    }
    return image;
}

} // namespace

int32_t WriteJpeg2000(const char* fileName, Container container, const TImageContainer& picture,
                      const EncodeOptions& options) {
    const bool indexed = picture.PixelType == KV_PIXELS_INDEXED8;
    if (!indexed && picture.PixelType != KV_PIXELS_BGR24) return KV_PLUGIN_BAD_PIXEL_FORMAT;
    if (indexed && !picture.Palette) return KV_PLUGIN_BAD_PIXEL_FORMAT;
    // For example, a BGR picture 100 pixels wide needs at least 300 bytes per line.
    const int64_t rowBytes = int64_t(picture.Width) * (indexed ? 1 : 3);
    // Keeping width*height at or below INT32_MAX/3 bounds the three components' samples taken
    // together.
    if (picture.Width < 1 || picture.Height < 1 || picture.BytesPerLine < rowBytes ||
        int64_t(picture.Width) * picture.Height > INT32_MAX / 3 || !picture.Pixels)
        return KV_PLUGIN_BAD_DATA;

    ImagePtr image = MakeImage(picture);
    if (!image) return WriteFailed;

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = ResolutionLevels(picture.Width, picture.Height);
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    parameters.tcp_mct = 1; // colour transform: RGB decorrelates poorly
    if (options.rate) {
        // The library takes a compression ratio against the raw size.
        parameters.irreversible = 1;
        // For example, rate 0.05 becomes a ratio of 20, which aims at about a twentieth of the raw
        // size.
        parameters.tcp_rates[0] = float(1.0 / *options.rate);
    } else {
        // Reversible coding is required for the lossless result.
        parameters.irreversible = 0;
        parameters.tcp_rates[0] = 0; // lossless
    }

    CodecPtr codec(
        opj_create_compress(container == Container::JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) return WriteFailed;
    SilenceMessages(codec.get());
    if (!opj_setup_encoder(codec.get(), &parameters, image.get())) return WriteFailed;

    FilePtr file(std::fopen(fileName, "wb"));
    if (!file) return KV_PLUGIN_CANNOT_OPEN;
    StreamPtr stream = WriteStream(file.get());
    if (!stream) return WriteFailed;
    if (!opj_start_compress(codec.get(), image.get(), stream.get()) ||
        !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
        return WriteFailed;
    // The stream is released before the file is closed so that its last bytes reach the file
    // first.
    stream.reset(); // hands its last bytes to the file
    // A failed close is reported separately from encoder failures.
    return CloseFile(std::move(file)) ? KV_PLUGIN_OK : KV_PLUGIN_CANNOT_CLOSE;
}

} // namespace jp2

/*
 * Opens the file and tells JP2 from a bare codestream by its first bytes. It then decodes the
 * whole image with the library and turns each component into a full-size 8-bit plane, with all
 * planes in one malloc'd block that the host's TImageContainer receives. Usable checks every
 * component before FillPlane indexes its data. FillPlane maps each grid position through
 * SampleIndex and converts each sample with ToByte. The block must go back through ReleasePicture.
 */
#include "jpeg2000/Reader.h"

#include "jpeg2000/FileStream.h"
#include "jpeg2000/OpjHandles.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace jp2 {

namespace {

// "jP  " signature box, and the start-of-codestream plus size markers.
constexpr unsigned char jp2Signature[12] = {0,   0,   0,    12,   'j',  'P',
                                            ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr unsigned char codestreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};

// Non-const: the host hands Options back as char*, and only compares it.
char ycbcrText[] = "YCbCr";

// Worked cases: signed 12-bit -2048 becomes 0 after the offset of 2048, then shifts right by 4;
// unsigned 4-bit 15 becomes 15*255/15 = 255; 1-bit 1 becomes 255.
uint8_t ToByte(OPJ_INT32 sample, const opj_image_comp_t& c) {
    int64_t v = sample;
    if (c.sgnd) v += int64_t(1) << (c.prec - 1);
    if (c.prec > 8)
        v >>= c.prec - 8;
    else if (c.prec < 8)
        v = v * 255 / ((int64_t(1) << c.prec) - 1);
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The component sample covering grid position p (image origin included).
int64_t SampleIndex(int64_t p, OPJ_UINT32 step, OPJ_UINT32 origin, OPJ_UINT32 count) {
    // Dividing by the step gives the position on the component's own grid, counted from its
    // origin. For example, step 2 and p 5 give sample 2. The clamp keeps edge positions within 0
    // to count-1.
    return std::clamp<int64_t>(p / step - origin, 0, int64_t(count) - 1);
}

// Writes component c as a full-size plane, repeating subsampled samples.
void FillPlane(const opj_image_t& image, const opj_image_comp_t& c, uint8_t* plane) {
    const int64_t width = int64_t(image.x1) - image.x0, height = int64_t(image.y1) - image.y0;
    for (int64_t y = 0; y < height; ++y) {
        const int64_t cy = SampleIndex(image.y0 + y, c.dy, c.y0, c.h);
        for (int64_t x = 0; x < width; ++x) {
            const int64_t cx = SampleIndex(image.x0 + x, c.dx, c.x0, c.w);
            plane[y * width + x] = ToByte(c.data[cy * c.w + cx], c);
        }
    }
}

bool Usable(const opj_image_comp_t& c) {
    return c.data && c.w > 0 && c.h > 0 && c.dx > 0 && c.dy > 0 && c.prec >= 1 && c.prec <= 31;
}

} // namespace

int32_t ReadJpeg2000(const char* fileName, TImageContainer& picture) {
    FilePtr file(std::fopen(fileName, "rb"));
    if (!file) return KV_PLUGIN_CANNOT_OPEN;
    struct stat st {};
    // Only regular files pass, because st_size becomes the stream length given to ReadStream.
    if (::fstat(::fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return KV_PLUGIN_BAD_DATA;

    unsigned char start[12] = {};
    const size_t got = std::fread(start, 1, sizeof start, file.get());
    OPJ_CODEC_FORMAT format;
    if (got == sizeof start && std::memcmp(start, jp2Signature, sizeof start) == 0)
        format = OPJ_CODEC_JP2;
    else if (got >= 4 && std::memcmp(start, codestreamStart, 4) == 0)
        format = OPJ_CODEC_J2K;
    else
        return KV_PLUGIN_BAD_DATA;
    // The library reads the file from its first byte, signature included.
    std::rewind(file.get());

    CodecPtr codec(opj_create_decompress(format));
    if (!codec) return KV_PLUGIN_BAD_DATA;
    SilenceMessages(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters)) return KV_PLUGIN_BAD_DATA;
    StreamPtr stream = ReadStream(file.get(), uint64_t(st.st_size));
    if (!stream) return KV_PLUGIN_BAD_DATA;

    opj_image_t* raw = nullptr;
    const bool header = opj_read_header(stream.get(), codec.get(), &raw);
    // The image is owned by image from here on, even when the header read fails.
    ImagePtr image(raw);
    if (!header || !opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get()))
        return KV_PLUGIN_BAD_DATA;

    const int64_t width = int64_t(image->x1) - image->x0, height = int64_t(image->y1) - image->y0;
    const OPJ_UINT32 components = image->numcomps;
    // Empty geometry and more than 15 components are refused.
    if (width < 1 || height < 1 || components < 1 || components > 15) return KV_PLUGIN_BAD_DATA;
    for (OPJ_UINT32 i = 0; i < components; ++i)
        if (!Usable(image->comps[i])) return KV_PLUGIN_BAD_DATA;
    // Grey (and its alpha) is one plane; colour keeps every component.
    const OPJ_UINT32 planes = components < 3 ? 1 : components;
    // The checks are written as divisions so that width*height*planes must fit in int32 without
    // computing an overflowing product. For example, 50000 x 50000 grey gives 2.5e9, which is
    // refused.
    if (width > INT32_MAX / height || width * height > INT32_MAX / planes)
        return KV_PLUGIN_BAD_DATA;

    const size_t plane = size_t(width * height);
    auto* pixels = static_cast<uint8_t*>(std::malloc(plane * planes));
    if (!pixels) return KV_PLUGIN_BAD_DATA;
    // The host reads planes 0, 1, 2 as blue, green, red; YCbCr goes in
    // component order (Y first), as the host expects it.
    const bool ycbcr = image->color_space == OPJ_CLRSPC_SYCC;
    for (OPJ_UINT32 i = 0; i < planes; ++i) {
        // With three or more planes, plane 0 takes component 2, plane 1 takes component 1 and
        // plane 2 takes component 0. Plane 3 and later keep their own index. With one plane, only
        // component 0 is read, so a grey image's alpha is dropped.
        const OPJ_UINT32 source = planes == 1 || ycbcr || i > 2 ? i : 2 - i;
        FillPlane(*image, image->comps[source], pixels + i * plane);
    }

    picture.Width = int32_t(width);
    picture.Height = int32_t(height);
    // Planes are packed without padding, so a line is exactly width bytes.
    picture.BytesPerLine = int32_t(width);
    picture.Pixels = pixels;
    picture.Palette = nullptr;
    if (planes == 1) {
        picture.PixelType = KV_PIXELS_INDEXED8;
    } else {
        // For example, four components give KV_PIXELS_PLANES + 4.
        picture.PixelType = KV_PIXELS_PLANES + int32_t(planes);
        if (ycbcr) picture.Options = ycbcrText;
    }
    return KV_PLUGIN_OK;
}

void ReleasePicture(TImageContainer& picture) {
    std::free(picture.Pixels);
    // Clearing Pixels makes a second call free only a null pointer, which does nothing.
    picture.Pixels = nullptr;
}

} // namespace jp2

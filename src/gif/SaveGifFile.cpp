/*
 * Both savers set up a TGIFImage the same way: a reduction chosen by whether the picture is
 * monochrome, LZW encoding, and Floyd-Steinberg unless told otherwise. Each then fills the image
 * and saves it to the file. SaveGifFile assigns a whole bitmap and replaces the bare
 * table-overflow error raised under rdNone with an explanatory one. SaveGifRows hands 1-, 4- or
 * 8-bit indexed rows over as they are, and reads any other layout as 24-bit BGR rows through a
 * TRowReader.
 */
#include "gif/SaveGifFile.h"

#include "gif/GIFImage.h"
#include "platform/core/RowConversion.h"

namespace kv {

void SaveGifFile(plat::TBitmap& bitmap, const std::string& fileName,
                 std::optional<TReductionMethod> reduction, std::optional<TDitherMethod> dither) {
    TGIFImage gif;
    gif.Reduction = reduction.value_or(bitmap.Monochrome() ? rdMonochrome : rdHalftone256);
    gif.Encoding = emLZW;
    gif.Dithering = dither.value_or(dtFloydSteinberg);
    try {
        gif.Assign(bitmap);
    } catch (const GIFException& e) {
        // The library's own text says only that its table is full.
        if (gif.Reduction != rdNone || e.Message() != "Color table overflow") throw;
        throw GIFException("Color table overflow: the picture has more than 256 colours, and "
                           "the reduction \"none\" keeps every colour, which a GIF cannot; "
                           "choose a reduction that makes a palette, such as \"quantize\" "
                           "(or \"halftone\", \"web216\")");
    }
    gif.SaveToFile(fileName);
}

bool GifKeepsIndices(const plat::TRowLayout& layout) {
    // Indexed order alone is not enough: the rows must also be 1, 4 or 8 bits deep.
    return layout.Order == plat::TRowOrder::Indexed &&
           (layout.Format == plat::pf1bit || layout.Format == plat::pf4bit ||
            layout.Format == plat::pf8bit);
}

void SaveGifRows(plat::IRowSource& source, const std::string& fileName,
                 std::optional<TReductionMethod> reduction, std::optional<TDitherMethod> dither) {
    const plat::TRowLayout& layout = source.Layout();
    TGIFImage gif;
    gif.Reduction = reduction.value_or(layout.Monochrome ? rdMonochrome : rdHalftone256);
    gif.Encoding = emLZW;
    gif.Dithering = dither.value_or(dtFloydSteinberg);
    if (GifKeepsIndices(layout)) {
        gif.AddIndices(source);
    } else {
        plat::TRowReader reader(source, plat::TWantedRows::Bgr24);
        // The lambda captures reader by reference, so reader must outlive AddRows, which reads the
        // rows through it.
        const TBgrRows rows = [&](int32_t y) { return reader.Row(y); };
        gif.AddRows(source.Width(), source.Height(), rows);
    }
    gif.SaveToFile(fileName);
}

} // namespace kv

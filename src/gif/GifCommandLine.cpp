#include "gif/GifCommandLine.h"

#include "gif/GIFImage.h"
#include "platform/core/RowConversion.h"

#include <utility>

namespace kv {

namespace {
const std::pair<const char*, TReductionMethod> ReductionTable[] = {
    {"none", rdNone},     {"system20", rdSystem20},     {"halftone", rdHalftone256},
    {"gray4", rdGray4},   {"monochrome", rdMonochrome}, {"gray256", rdGray256},
    {"web216", rdWeb216}, {"quantize", rdQuantize},     {"quantize-system", rdQuantizeSystem},
};
const std::pair<const char*, TDitherMethod> DitherTable[] = {
    {"nearest", dtNearest}, {"floyd-steinberg", dtFloydSteinberg},
    {"stucki", dtStucki},   {"sierra", dtSierra},
    {"jajuni", dtJaJuNi},   {"stevenson-arce", dtSteveArche},
    {"burkes", dtBurkes},   {"none", dtNearest},
};

template <class Table> std::string Names(const Table& table) {
    std::string out;
    for (const auto& [name, value] : table) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

template <class Table> auto Find(const Table& table, const std::string& name, const char* what) {
    for (const auto& [n, value] : table)
        if (name == n) return value;
    throw plat::Exception("Unknown " + std::string(what) + " \"" + name +
                          "\"; valid names: " + Names(table));
}
} // namespace

TReductionMethod ReductionFromName(const std::string& name) {
    return Find(ReductionTable, name, "GIF reduction");
}
TDitherMethod DitherFromName(const std::string& name) {
    return Find(DitherTable, name, "GIF dither");
}
std::string ReductionNames() {
    return Names(ReductionTable);
}
std::string DitherNames() {
    return Names(DitherTable);
}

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

void SaveGifRows(plat::IRowSource& source, const std::string& fileName,
                 std::optional<TReductionMethod> reduction, std::optional<TDitherMethod> dither) {
    plat::TRowReader reader(source, plat::TWantedRows::Bgr24);
    const TBgrRows rows = [&](int32_t y) { return reader.Row(y); };
    TGIFImage gif;
    gif.Reduction = reduction.value_or(rdHalftone256); // a 24-bit bitmap is not monochrome
    gif.Encoding = emLZW;
    gif.Dithering = dither.value_or(dtFloydSteinberg);
    gif.AddRows(source.Width(), source.Height(), rows);
    gif.SaveToFile(fileName);
}

} // namespace kv

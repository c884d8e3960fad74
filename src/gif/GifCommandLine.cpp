/*
 * Turns command-line names into reduction and dither values and lists the valid names for usage
 * text. Both work from two fixed tables of name and value pairs: lookup searches a table from the
 * start, and the name list joins the table's names in table order.
 */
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
// "none" is a second name for dtNearest; being last, it is also listed last by DitherNames.
const std::pair<const char*, TDitherMethod> DitherTable[] = {
    {"nearest", dtNearest}, {"floyd-steinberg", dtFloydSteinberg},
    {"stucki", dtStucki},   {"sierra", dtSierra},
    {"jajuni", dtJaJuNi},   {"stevenson-arce", dtSteveArche},
    {"burkes", dtBurkes},   {"none", dtNearest},
};

// Joins the names with ", " in table order, so ReductionNames gives "none, system20, halftone,
// ...".
template <class Table> std::string Names(const Table& table) {
    std::string out;
    for (const auto& [name, value] : table) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

// The names are compared exactly, with case kept, and the first match wins; the value type comes
// from the table. An unknown name throws with every valid name in the message.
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

} // namespace kv

// The JPEG 2000 plug-in module: reads and writes .jp2 files and bare .j2k
// codestreams on OpenJPEG. The options text's "rate=R" sets the target size as
// the fraction R of the uncompressed size; without it files are lossless.
//
// Result codes beyond the interface's own: 6 for options it cannot use, 7 when
// the encoder or a write fails.
#include "jpeg2000/Options.h"
#include "jpeg2000/Reader.h"
#include "jpeg2000/Writer.h"

#include "korvalet/ImagePlugin.h"

#include <string_view>

namespace {

constexpr int32_t BadOptions = 6;

// One save entry (and one load entry): the program's save dialog counts on it.
const char filter[] = "JPEG 2000 (*.jp2,*.j2k)|*.jp2;*.j2k";

// Bare codestreams go under their usual names; everything else (the host may
// pass any extension the filter contains, such as "JP") gets the JP2 file.
jp2::Container ContainerFor(const char* ext) {
    const std::string_view e = ext ? ext : "";
    return e == "J2K" || e == "J2C" || e == "JPC" ? jp2::Container::Codestream
                                                  : jp2::Container::JP2;
}

} // namespace

extern "C" {

KV_PLUGIN_EXPORT const char* LibGetLoadFilter(void) {
    return filter;
}

KV_PLUGIN_EXPORT const char* LibGetSaveFilter(void) {
    return filter;
}

KV_PLUGIN_EXPORT int32_t LibSaveImage(const char* FileName, const char* Ext,
                                      TImageContainer* Container) {
    if (!FileName || !Container) return KV_PLUGIN_BAD_DATA;
    const auto options = jp2::ParseOptions(Container->Options);
    if (!options) return BadOptions;
    return jp2::WriteJpeg2000(FileName, ContainerFor(Ext), *Container, *options);
}

KV_PLUGIN_EXPORT int32_t LibLoadImage(const char* FileName, const char*,
                                      TImageContainer* Container) {
    if (!FileName || !Container) return KV_PLUGIN_BAD_DATA;
    return jp2::ReadJpeg2000(FileName, *Container);
}

KV_PLUGIN_EXPORT int32_t LibFreeImage(TImageContainer* Container) {
    if (Container) jp2::ReleasePicture(*Container);
    return KV_PLUGIN_OK;
}

} // extern "C"

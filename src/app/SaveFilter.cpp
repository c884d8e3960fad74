/*
 * Builds the save dialog's filter by appending four fixed description-and-pattern entries to the
 * image library's own save filter; each fixed entry begins with "|" to continue that
 * separator-delimited list.
 */
#include "app/SaveFilter.h"

#include "imagelib/BitmapLoaders.h"
#include "platform/core/Files.h"

namespace kv {

const char* const FixedFilterEntries[4] = {
    "|JPG better compression (*.jpg)|*.jpg",
    "|As TIFF (*.TIFF)|*.tif",
    "|As GIF (*.GIF)|*.gif",
    "|As PDF (*.PDF)|*.PDF",
};

int LibraryEntryCount() {
    return plat::FileExists(plat::ProgramDirectory() + "JasPerLib.so") ? 8 : 7;
}

std::string SaveDialogFilter() {
    std::string filter = BitmapLoaders().GetSaveFilter();
    for (const char* entry : FixedFilterEntries)
        filter += entry;
    return filter;
}

} // namespace kv

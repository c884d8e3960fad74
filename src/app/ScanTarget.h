#pragma once
// Where a scan goes, so that a page once scanned is never lost: the target is
// checked before the scanner starts, and a page whose save fails anyway is
// kept in the user's data folder.
#include "platform/core/Bitmap.h"

#include <string>

namespace kv {

// Raises plat::Exception, naming the file and the reason, unless fileName can
// be written: its folder accepts a new file (one is made there without a
// name and dropped), or the file exists and opens for writing. A folder of
// that name is refused. Writes nothing.
void CheckScanTarget(const std::string& fileName);

// The folder kept pages go to: $XDG_DATA_HOME/korvalet, or
// ~/.local/share/korvalet when XDG_DATA_HOME is unset or not absolute.
std::string KeptPagesFolder();

// Saves the page as a PNG file of a new name ("scan-YYYYMMDD-HHMMSS.png",
// with a number added when taken) in KeptPagesFolder(), made (for the user
// alone) when missing, and returns the name. Raises plat::Exception when the
// page cannot be kept either.
std::string KeepScannedPage(plat::TBitmap& page);

} // namespace kv

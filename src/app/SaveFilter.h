#pragma once
// The save dialog's filter: the image library's sorted entries followed by the
// four fixed entries, whose position depends on whether the JPEG 2000 plug-in
// lies beside the program.
#include <string>

namespace kv {

extern const char* const FixedFilterEntries[4];

// 8 when "JasPerLib.so" lies in the program's folder, otherwise 7.
int LibraryEntryCount();
std::string SaveDialogFilter();

} // namespace kv

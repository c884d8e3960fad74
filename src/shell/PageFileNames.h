#pragma once
// The names of a several-page scan saved in a format that holds one page:
// the page number goes before the extension of the chosen name.
#include <string>

namespace kv {

// "scan.png", 2 -> "scan-2.png"; "scan", 2 -> "scan-2"; only the last part
// of a path is looked at ("a.b/scan" -> "a.b/scan-2"), and a leading dot
// is no extension (".png" -> ".png-2").
std::string NumberedFileName(const std::string& fileName, int page);

} // namespace kv

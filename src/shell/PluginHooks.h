#pragma once
// The two places where the shell reaches the plug-in loader: the scan of the
// program's folder at start-up and the options text set before every save.
// Both go to the image library's plug-in loader.
#include <string>

namespace kv {

// Loads the plug-in modules of folder (ending with "/"); true when one was
// accepted.
bool ScanPluginFolder(const std::string& folder);
// The options text handed to plug-ins on save and load.
void SetPluginOptions(const std::string& options);
const std::string& PluginOptions();

} // namespace kv

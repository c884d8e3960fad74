#pragma once
// The start-up scan for plug-in image modules.
namespace kv {

// Starts the image library if needed, then loads the plug-in modules ("*.so")
// of the program's own folder into DLLLoader() (see TImageDLLLoader::ScanDLLs).
// Runs the scan once per process; later calls return the first answer. True
// when at least one module was loaded. Never raises for a bad module: such a
// file is skipped (with a warning on stderr when it is unsafe or its filter
// text malformed).
bool ScanPluginFolder();

} // namespace kv

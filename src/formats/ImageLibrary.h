#pragma once
// The image library's start-up: which format handlers exist and in what order.
namespace kv {

// Registers every format handler with the registry (BitmapLoaders()), in the
// fixed order that decides which handler answers an extension two of them
// accept: plug-ins, JPEG, PNG, HIPS, BMP, PCX, metafile (lookups take the
// first match). The handlers live until the program ends. The plug-in handler
// offers nothing until plug-in modules are scanned, which this does not do.
//
// Call it before the first load or save by extension: until then the registry
// is empty and every lookup raises EUnsupportedFileFormat. Only the first call
// registers; later calls, from any thread, do nothing. Raises nothing.
// GrayPalette and the registry need no start-up (a constant table, and an
// object made on first use).
void InitializeImageLibrary();

} // namespace kv

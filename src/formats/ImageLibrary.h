#pragma once
// Start-up of the image library: fills GrayPalette, creates the registry and
// registers the handlers in their fixed order (plug-ins, JPEG, PNG, HIPS, BMP,
// PCX, metafile). Idempotent; call before the first save.
namespace kv {
void InitializeImageLibrary();
}

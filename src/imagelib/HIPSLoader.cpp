/*
 * Both directions of the HIPS handler only raise EUnsupportedFileFormat naming the extension; the
 * stream is never touched.
 */
#include "imagelib/HIPSLoader.h"

namespace kv {

void THIPSLoader::LoadFromStream(TBaseStream&, const std::string& ext, TLinearBitmap&) {
    throw EUnsupportedFileFormat("Unsupported file format: " + ext);
}

void THIPSLoader::SaveToStream(TBaseStream&, const std::string& ext, TLinearBitmap&) {
    throw EUnsupportedFileFormat("Unsupported file format: " + ext);
}

} // namespace kv

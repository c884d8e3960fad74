/*
 * Saving checks the bitmap, measures the screen in pixels and millimetres, derives the metafile
 * frame through MetafileGeometry and then writes an enhanced or a placeable metafile, chosen by
 * ext. Loading always raises.
 */
#include "imagelib/WMFLoader.h"

#include "imagelib/MetafileRecords.h"
#include "platform/core/DeviceContext.h"

#include <cctype>

namespace kv {

void TWMFLoader::LoadFromStream(TBaseStream&, const std::string& ext, TLinearBitmap&) {
    throw EUnsupportedFileFormat("Unsupported file format: " + ext);
}

void TWMFLoader::SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) {
    const TPixelFormat format = bitmap.PixelFormat;
    if (!bitmap.Present || (format != plat::pf8bit && format != plat::pf16bit &&
                            format != plat::pf24bit && format != plat::pf32bit))
        throw plat::Exception("Unsupported pixel format");

    // The screen is the reference device the drawing is recorded for.
    plat::HDC screen = plat::GetDC(nullptr);
    const int32_t px = plat::GetDeviceCaps(screen, plat::HORZRES);
    const int32_t py = plat::GetDeviceCaps(screen, plat::VERTRES);
    const int32_t mmx = plat::GetDeviceCaps(screen, plat::HORZSIZE);
    const int32_t mmy = plat::GetDeviceCaps(screen, plat::VERTSIZE);
    // The screen context is released straight away; only the four measurements are kept for the
    // geometry.
    plat::ReleaseDC(nullptr, screen);
    const TMetafileGeometry geometry =
        MetafileGeometry(bitmap.Width, bitmap.Height, px, py, mmx, mmy);

    // An ext of "emf" or "EMF" gives an enhanced metafile; "WMF", an empty ext or any other first
    // letter gives a placeable one.
    if (!ext.empty() && std::toupper(static_cast<unsigned char>(ext[0])) == 'E')
        WriteEnhancedMetafile(stream, bitmap, geometry);
    else
        WritePlaceableMetafile(stream, bitmap, geometry);
}

} // namespace kv

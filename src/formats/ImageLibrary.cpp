#include "formats/ImageLibrary.h"

#include "imagelib/BMPLoader.h"
#include "imagelib/BitmapLoaders.h"
#include "imagelib/HIPSLoader.h"
#include "imagelib/ImageDLLLoader.h"
#if __has_include("imagelib/JPEGLoader.h")
#include "imagelib/JPEGLoader.h"
#define KV_HAVE_JPEG 1
#endif
#if __has_include("png/PNGLoader.h")
#include "png/PNGLoader.h"
#define KV_HAVE_PNG 1
#endif
#if __has_include("imagelib/PCXLoader.h")
#include "imagelib/PCXLoader.h"
#define KV_HAVE_PCX 1
#endif
#if __has_include("imagelib/WMFLoader.h")
#include "imagelib/WMFLoader.h"
#define KV_HAVE_WMF 1
#endif

#include <mutex>

namespace kv {

namespace {
// The handlers belong to this unit, not to the registry; they live as long as
// the program.
struct Handlers {
    TImageDLLLoader plugins;
#ifdef KV_HAVE_JPEG
    TJPEGLoader jpeg;
#endif
#ifdef KV_HAVE_PNG
    TPNGLoader png;
#endif
    THIPSLoader hips;
    TBMPLoader bmp;
#ifdef KV_HAVE_PCX
    TPCXLoader pcx;
#endif
#ifdef KV_HAVE_WMF
    TWMFLoader wmf;
#endif
};
} // namespace

void InitializeImageLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        static Handlers handlers;
        // Lookups take the first match, so this order decides who answers an
        // extension that two handlers accept.
        RegisterLoader(&handlers.plugins);
#ifdef KV_HAVE_JPEG
        RegisterLoader(&handlers.jpeg);
#endif
#ifdef KV_HAVE_PNG
        RegisterLoader(&handlers.png);
#endif
        RegisterLoader(&handlers.hips);
        RegisterLoader(&handlers.bmp);
#ifdef KV_HAVE_PCX
        RegisterLoader(&handlers.pcx);
#endif
#ifdef KV_HAVE_WMF
        RegisterLoader(&handlers.wmf);
#endif
    });
}

} // namespace kv

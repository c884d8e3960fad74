#include "formats/ImageLibrary.h"

#include "imagelib/BMPLoader.h"
#include "imagelib/BitmapLoaders.h"
#include "imagelib/HIPSLoader.h"
#include "imagelib/ImageDLLLoader.h"
#include "imagelib/JPEGLoader.h"
#include "imagelib/PCXLoader.h"
#include "imagelib/WMFLoader.h"
#include "png/PNGLoader.h"

#include <mutex>

namespace kv {

namespace {
// The handlers belong to this unit, not to the registry; they live as long as
// the program. The plug-in handler is DLLLoader(), which the start-up scan fills.
struct Handlers {
    TJPEGLoader jpeg;
    TPNGLoader png;
    THIPSLoader hips;
    TBMPLoader bmp;
    TPCXLoader pcx;
    TWMFLoader wmf;
};
} // namespace

void InitializeImageLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        static Handlers handlers;
        // Lookups take the first match, so this order decides who answers an
        // extension that two handlers accept.
        RegisterLoader(&DLLLoader());
        RegisterLoader(&handlers.jpeg);
        RegisterLoader(&handlers.png);
        RegisterLoader(&handlers.hips);
        RegisterLoader(&handlers.bmp);
        RegisterLoader(&handlers.pcx);
        RegisterLoader(&handlers.wmf);
    });
}

} // namespace kv

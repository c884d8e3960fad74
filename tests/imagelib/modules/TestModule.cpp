// A plug-in module for the loader's tests, built once per variant. The
// compile definitions choose which entry points exist and what they answer:
//   KVT_NAME         written into every file it saves, so a test sees who saved
//   KVT_LOAD, KVT_SAVE, KVT_FREE   export LibLoadImage, LibSaveImage, LibFreeImage
//   KVT_LOAD_FILTER, KVT_SAVE_FILTER   export the filter entry points
//   KVT_MARK_ON_LOAD  when loaded, creates the file KVT_NAME in the folder
//                     $KVT_LOADED_MARKS, so a test sees which modules ran code
//   KVT_DSM_ENTRY     export DSM_Entry, so it passes for a scanner manager
//   KVT_DESKTOP_ENTRIES  export KorvaletDesktopEntries (answering null), so it
//                     passes for the window module
//   KVT_BEHAVIOUR     how LibSaveImage misbehaves (below); else the text after
//                     "behave=" in the options text
// Saving writes a text record of what the module was handed and returns the
// number after "result=" in the options text (0 without). A misbehaving save
// instead: "nothing" returns 0 without touching the file, "empty" creates it
// empty and returns 0, "crash" writes a line and dies of SIGSEGV. Loading
// reads a picture description (PictureFile below) and hands its pixels over.
#include "korvalet/ImagePlugin.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef KVT_MARK_ON_LOAD
__attribute__((constructor)) static void MarkLoaded() {
    if (const char* folder = std::getenv("KVT_LOADED_MARKS")) {
        const std::string name = std::string(folder) + "/" + KVT_NAME;
        if (FILE* file = std::fopen(name.c_str(), "w")) std::fclose(file);
    }
}
#endif

extern "C" {

#ifdef KVT_DSM_ENTRY
KV_PLUGIN_EXPORT int DSM_Entry(void) {
    return 1;
}
#endif

#ifdef KVT_DESKTOP_ENTRIES
KV_PLUGIN_EXPORT const void* KorvaletDesktopEntries(void) {
    return nullptr;
}
#endif

// How often LibFreeImage ran, for the tests to read.
KV_PLUGIN_EXPORT int KvtFreeCount = 0;

#ifdef KVT_LOAD_FILTER
KV_PLUGIN_EXPORT const char* LibGetLoadFilter(void) {
    return KVT_LOAD_FILTER;
}
#endif

#ifdef KVT_SAVE_FILTER
KV_PLUGIN_EXPORT const char* LibGetSaveFilter(void) {
    return KVT_SAVE_FILTER;
}
#endif

#ifdef KVT_SAVE
KV_PLUGIN_EXPORT int32_t LibSaveImage(const char* FileName, const char* Ext, TImageContainer* c) {
    const std::string options = c->Options ? c->Options : "(null)";
    int32_t result = 0;
    if (const auto at = options.find("result="); at != std::string::npos)
        result = int32_t(std::atoi(options.c_str() + at + 7));
#ifdef KVT_BEHAVIOUR
    const std::string behave = KVT_BEHAVIOUR;
#else
    const auto at = options.find("behave=");
    const std::string behave =
        at == std::string::npos ? "" : options.substr(at + 7, options.find(' ', at) - at - 7);
#endif
    if (behave == "nothing") return KV_PLUGIN_OK;
    std::FILE* f = std::fopen(FileName, "w");
    if (!f) return KV_PLUGIN_CANNOT_OPEN;
    if (behave == "empty") {
        std::fclose(f);
        return KV_PLUGIN_OK;
    }
    if (behave == "crash") {
        std::fprintf(f, "module=%s crashing\n", KVT_NAME);
        std::fflush(f);
        std::raise(SIGSEGV);
    }
    const auto* pixels = static_cast<const unsigned char*>(c->Pixels);
    const auto* palette = static_cast<const unsigned char*>(c->Palette);
    std::fprintf(f, "module=%s\next=%s\noptions=%s\n", KVT_NAME, Ext, options.c_str());
    std::fprintf(f, "width=%d height=%d bytesPerLine=%d pixelType=%d palette=%s\n", c->Width,
                 c->Height, c->BytesPerLine, c->PixelType, palette ? "yes" : "no");
    std::fprintf(f, "first=%d last=%d", pixels[0],
                 pixels[size_t(c->BytesPerLine) * size_t(c->Height) - 1]);
    if (palette) std::fprintf(f, " palette1=%d,%d,%d", palette[3], palette[4], palette[5]);
    std::fprintf(f, "\n");
    std::fclose(f);
    return result;
}
#endif

#ifdef KVT_LOAD
// PictureFile: int32 result, pixelType, width, height, hasPalette, announce
// (0 none, 1 "YCbCr", 2 "Lab"), dataBytes; then dataBytes of pixels; then 768
// palette bytes when hasPalette.
static char ycbcr[] = "YCbCr";
static char lab[] = "Lab";

KV_PLUGIN_EXPORT int32_t LibLoadImage(const char* FileName, const char*, TImageContainer* c) {
    std::FILE* f = std::fopen(FileName, "rb");
    if (!f) return KV_PLUGIN_CANNOT_OPEN;
    int32_t h[7] = {};
    if (std::fread(h, sizeof h, 1, f) != 1) {
        std::fclose(f);
        return KV_PLUGIN_BAD_DATA;
    }
    if (h[0] != 0) {
        std::fclose(f);
        return h[0];
    }
    c->PixelType = h[1];
    c->Width = h[2];
    c->Height = h[3];
    c->Pixels = std::malloc(size_t(h[6]) + 1);
    const bool ok = std::fread(c->Pixels, 1, size_t(h[6]), f) == size_t(h[6]);
    if (h[4]) {
        c->Palette = std::malloc(768);
        if (std::fread(c->Palette, 1, 768, f) != 768) std::memset(c->Palette, 0, 768);
    }
    if (h[5] == 1) c->Options = ycbcr;
    if (h[5] == 2) c->Options = lab;
    std::fclose(f);
    return ok ? KV_PLUGIN_OK : KV_PLUGIN_BAD_DATA;
}
#endif

#ifdef KVT_FREE
KV_PLUGIN_EXPORT int32_t LibFreeImage(TImageContainer* c) {
    ++KvtFreeCount;
    std::free(c->Pixels);
    std::free(c->Palette);
    c->Pixels = c->Palette = nullptr;
    return 0;
}
#endif

} // extern "C"

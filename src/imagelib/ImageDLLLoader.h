#pragma once
// The plug-in handler: answers for the formats that plug-in modules beside the
// program offer. It is registered first, so a module's formats win over the
// built-in handlers. Until modules are scanned it offers nothing.
//
// A module is an ELF shared object exporting the entry points of
// korvalet/ImagePlugin.h with C linkage.
#include "imagelib/BitmapLoaders.h"
#include "imagelib/DynamicLists.h"
#include "platform/core/Modules.h"

#include "korvalet/ImagePlugin.h"

#include <memory>
#include <string>

namespace kv {

// One loaded module.
struct TImageDLLInfo {
    std::unique_ptr<plat::TModule> Handle;
    std::string LoadFilter; // "" when the module has no LibGetLoadFilter
    std::string SaveFilter; // "" when the module has no LibGetSaveFilter
    TLibLoadImage LoadImage = nullptr;
    TLibSaveImage SaveImage = nullptr;
    TLibFreeImage FreeImage = nullptr;
};

// Called once per examined file, before it is examined.
using TScanNotify = void (*)(void* userData, const std::string& fileName);

class TImageDLLLoader : public TBitmapLoader {
public:
    TImageDLLLoader() = default;
    // Unloads every module, in list order.
    ~TImageDLLLoader() override;
    TImageDLLLoader(const TImageDLLLoader&) = delete;
    TImageDLLLoader& operator=(const TImageDLLLoader&) = delete;

    // Loads the plug-in modules of directory: every "*.so" file in it, in name
    // order. A module is kept when it exports LibFreeImage and at least one of
    // LibLoadImage and LibSaveImage; its filter texts are copied at once.
    // Returns true when at least one module was kept.
    //
    // Only an absolute directory is scanned (empty or relative: nothing is
    // loaded, a warning goes to stderr), and each module by its absolute name,
    // so neither the current folder nor the library search path can supply a
    // module. Every file goes through plat::TModule::Load: one that someone
    // other than root or the user running the program could have written
    // (the file or its folder) is skipped with a warning on stderr; a file
    // that is not a complete ELF shared object for this machine, or does not
    // export LibFreeImage, is skipped silently without being loaded, as is a
    // module that cannot be loaded or lacks the entry points. A module whose
    // load or save filter is malformed (see CheckFilterText) is unloaded
    // again with a warning naming it.
    bool ScanDLLs(const std::string& directory, TScanNotify notify = nullptr,
                  void* userData = nullptr);

    // The filters of the modules that export LibLoadImage (LibSaveImage) and
    // have a non-empty one, in list order, with a "|" between two unless the
    // text so far already ends with one.
    std::string GetLoadFilter() override;
    std::string GetSaveFilter() override;

    // Hands the bitmap to the first module exporting LibSaveImage whose
    // upper-cased save filter contains "*." + ext; the module writes fileName
    // itself. ELinearBitmap "Unsupported file format" when no module does,
    // "Unsupported pixel format" for anything but pf8bit and pf24bit (before
    // any module is called).
    //
    // The module writes a new file beside fileName (see plat::TFileReplacement),
    // in a child process (plat::RunIsolated), and the new file replaces
    // fileName only when the module returned 0 and the file is a regular file
    // that is not empty. Otherwise Exception is raised and fileName keeps what
    // it held: for a nonzero result the code's message, or "Error writing
    // image file: <code>"; "Error writing image file: the module crashed
    // with <signal>" (or "ended with exit status N") when the child ended
    // without returning; "... the module reported success but wrote nothing"
    // (or "left no file"). Every message ends with
    // ` (writing "<fileName>" with the plug-in module "<module's path>")`.
    void SaveToFile(const std::string& fileName, const std::string& ext,
                    TLinearBitmap& bitmap) override;

    // Reads fileName through the first module exporting LibLoadImage whose
    // load filter lists ext (else ELinearBitmap "Unsupported file format").
    // A nonzero result raises Exception with the code's message, or "Error in
    // bitmap data: <code>", followed by ` (reading "<fileName>" with the
    // plug-in module "<module's path>")`. The container becomes the bitmap by the load codes
    // (see AdoptContainer), with YCbCr or Lab converted to RGB when the module
    // announces it; LibFreeImage is called on every way out. When the picture
    // had more than three components, ELinearBitmap "The image contains N
    // color planes, only 3 were loaded" is raised last, with the picture loaded.
    void LoadFromFile(const std::string& fileName, const std::string& ext,
                      TLinearBitmap& bitmap) override;

    TImageDLLInfo* DLLs = nullptr; // DLLList.Count() records
    TDynamicList<TImageDLLInfo> DLLList{DLLs};
    // Handed to modules in the container; one NUL until the save command sets
    // it, so modules see an empty text.
    std::string Options = std::string(1, '\0');
};

// The one plug-in handler of the registry (registered first by the library's
// start-up).
TImageDLLLoader& DLLLoader();

// Raises the platform's Exception for a module's nonzero result: 2 "Unable to
// open file", 3 "Error in bitmap data", 4 "Unsupported pixel format", 5
// "Unable to close file", any other code format with "%d" filled in ("Process
// failed: %d" when format is null); context is appended to each.
[[noreturn]] void RaisePluginError(int32_t code, const char* format = nullptr,
                                   const std::string& context = "");

// Empty when filter, a module's filter text, has the form a file dialog's
// filter must have: "description|pattern" pairs joined by "|" (one more "|"
// may end it), every description non-empty, every pattern one or more
// "*.ext" joined by ";" with ext made of letters, digits and "_", and no
// control characters. Otherwise what is wrong, naming the entry ("entry 2
// (\"Broken\") has no pattern"). An empty text is well formed (no formats).
std::string CheckFilterText(const std::string& filter);

} // namespace kv

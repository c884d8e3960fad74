#include "imagelib/ImageDLLLoader.h"

#include "imagelib/ImageContainer.h"
#include "platform/core/FileReplacement.h"
#include "platform/core/Files.h"
#include "platform/core/ModuleFile.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

namespace kv {

namespace {

// The host's extension buffer: at most 260 characters and the NUL.
constexpr size_t ExtBufferSize = 261;

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

void Warn(const std::string& text) {
    std::cerr << "korvalet: " << text << "\n";
}

std::string CopyFilter(void* entry) {
    if (!entry) return "";
    const char* text = reinterpret_cast<TLibGetFilter>(entry)();
    return text ? std::string(text) : std::string();
}

// A writable NUL-terminated copy: modules get char pointers and must not be
// able to change the host's strings through them.
std::vector<char> TextBuffer(const std::string& text, size_t minimumSize = 0) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.resize(std::max(buffer.size() + 1, minimumSize), '\0');
    return buffer;
}

std::string FillCode(const char* format, int32_t code) {
    std::string text = format;
    const auto at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(code));
    return text;
}

} // namespace

[[noreturn]] void RaisePluginError(int32_t code, const char* format, const std::string& fileName) {
    switch (code) {
    case KV_PLUGIN_CANNOT_OPEN:
        throw plat::Exception(fileName.empty() ? std::string("Unable to open file")
                                               : "Unable to open file \"" + fileName + "\"");
    case KV_PLUGIN_BAD_DATA:
        throw plat::Exception("Error in bitmap data");
    case KV_PLUGIN_BAD_PIXEL_FORMAT:
        throw plat::Exception("Unsupported pixel format");
    case KV_PLUGIN_CANNOT_CLOSE:
        throw plat::Exception("Unable to close file");
    default:
        throw plat::Exception(FillCode(format ? format : "Process failed: %d", code));
    }
}

TImageDLLLoader::~TImageDLLLoader() {
    for (int32_t i = 0; i < DLLList.Count(); ++i)
        DLLs[i].Handle.reset();
}

bool TImageDLLLoader::ScanDLLs(const std::string& directory, TScanNotify notify, void* userData) {
    if (directory.empty() || directory[0] != '/') {
        Warn("plug-ins are loaded only from an absolute folder, not from \"" + directory + "\"");
        return false;
    }
    const std::string folder = directory.back() == '/' ? directory : directory + "/";
    bool accepted = false;
    for (const std::string& name : plat::FindFiles(folder, "*.so")) {
        const std::string path = folder + name;
        if (notify) notify(userData, path);
        if (const std::string why = plat::CheckWritableOnlyByOwner(path); !why.empty()) {
            Warn("plug-in " + path + " skipped: " + why);
            continue;
        }
        // Loading runs the file's constructors: only a complete shared object
        // for this machine gets that far.
        if (!plat::CheckSharedObjectFile(path).empty()) continue;
        // Nor is any other shared object loaded (the scanner manager lies here too).
        if (!plat::ExportsSymbol(path, "LibFreeImage")) continue;
        std::unique_ptr<plat::TModule> module = plat::TModule::Load(path);
        if (!module) continue;
        auto* load = reinterpret_cast<TLibLoadImage>(module->Symbol("LibLoadImage"));
        auto* save = reinterpret_cast<TLibSaveImage>(module->Symbol("LibSaveImage"));
        auto* free = reinterpret_cast<TLibFreeImage>(module->Symbol("LibFreeImage"));
        if (!free || (!load && !save)) continue; // unloaded with module

        TImageDLLInfo& info = DLLList.Add();
        info.LoadImage = load;
        info.SaveImage = save;
        info.FreeImage = free;
        info.LoadFilter = CopyFilter(module->Symbol("LibGetLoadFilter"));
        info.SaveFilter = CopyFilter(module->Symbol("LibGetSaveFilter"));
        info.Handle = std::move(module);
        accepted = true;
    }
    return accepted;
}

namespace {
template <class Entry>
std::string Join(const TImageDLLInfo* dlls, int32_t count, Entry TImageDLLInfo::*entry,
                 std::string TImageDLLInfo::*filter) {
    std::string joined;
    for (int32_t i = 0; i < count; ++i) {
        const TImageDLLInfo& info = dlls[i];
        if (!(info.*entry) || (info.*filter).empty()) continue;
        if (!joined.empty() && joined.back() != '|') joined += "|";
        joined += info.*filter;
    }
    return joined;
}

// The first module in list order with the entry point whose filter lists
// "*." + ext (ELinearBitmap "Unsupported file format" when none does).
template <class Entry>
const TImageDLLInfo& FirstListing(const TImageDLLInfo* dlls, int32_t count,
                                  Entry TImageDLLInfo::*entry, std::string TImageDLLInfo::*filter,
                                  const std::string& ext) {
    const std::string pattern = "*." + Upper(ext);
    for (int32_t i = 0; i < count; ++i)
        if (dlls[i].*entry && Upper(dlls[i].*filter).find(pattern) != std::string::npos)
            return dlls[i];
    throw ELinearBitmap("Unsupported file format");
}
} // namespace

std::string TImageDLLLoader::GetLoadFilter() {
    return Join(DLLs, DLLList.Count(), &TImageDLLInfo::LoadImage, &TImageDLLInfo::LoadFilter);
}

std::string TImageDLLLoader::GetSaveFilter() {
    return Join(DLLs, DLLList.Count(), &TImageDLLInfo::SaveImage, &TImageDLLInfo::SaveFilter);
}

void TImageDLLLoader::SaveToFile(const std::string& fileName, const std::string& ext,
                                 TLinearBitmap& bitmap) {
    const TImageDLLInfo& chosen = FirstListing(DLLs, DLLList.Count(), &TImageDLLInfo::SaveImage,
                                               &TImageDLLInfo::SaveFilter, ext);

    TImageContainer container = LendBitmap(bitmap);
    std::vector<char> options = TextBuffer(Options);
    // The module writes a new file beside the target, which replaces the target
    // only once the module reports success.
    plat::TFileReplacement output(fileName);
    std::vector<char> name = TextBuffer(output.Path());
    std::vector<char> extension = TextBuffer(ext.substr(0, ExtBufferSize - 1), ExtBufferSize);
    container.Options = options.data();
    const int32_t result = chosen.SaveImage(name.data(), extension.data(), &container);
    if (result != KV_PLUGIN_OK) RaisePluginError(result, "Error writing image file: %d", fileName);
    output.Commit();
}

void TImageDLLLoader::LoadFromFile(const std::string& fileName, const std::string& ext,
                                   TLinearBitmap& bitmap) {
    const TImageDLLInfo& chosen = FirstListing(DLLs, DLLList.Count(), &TImageDLLInfo::LoadImage,
                                               &TImageDLLInfo::LoadFilter, ext);

    TImageContainer container{};
    std::vector<char> options = TextBuffer(Options);
    std::vector<char> name = TextBuffer(fileName);
    std::vector<char> extension = TextBuffer(ext.substr(0, ExtBufferSize - 1), ExtBufferSize);
    container.Options = options.data();
    // The module owns what it put in the container until LibFreeImage.
    struct FreeGuard {
        const TImageDLLInfo* module;
        TImageContainer* container;
        ~FreeGuard() { module->FreeImage(container); }
    } guard{&chosen, &container};

    const int32_t result = chosen.LoadImage(name.data(), extension.data(), &container);
    if (result != KV_PLUGIN_OK) RaisePluginError(result, "Error in bitmap data: %d", fileName);
    AdoptContainer(container, bitmap);
    if (container.Options) {
        if (std::strcmp(container.Options, "YCbCr") == 0)
            ConvertYCbCrToRGB(bitmap);
        else if (std::strcmp(container.Options, "Lab") == 0)
            ConvertLabToRGB(bitmap);
    }
    const int32_t components = container.PixelType & 0x0F;
    if (components > 3)
        throw ELinearBitmap("The image contains " + std::to_string(components) +
                            " color planes, only 3 were loaded");
}

TImageDLLLoader& DLLLoader() {
    static TImageDLLLoader loader;
    return loader;
}

} // namespace kv

/*
 * Finds image plug-in modules in a folder, keeps those with usable entry points and well-formed
 * filter texts, and sends loads and saves to the first module whose filter lists the extension.
 * Saving lends the bitmap to the module in a child process and replaces the target only after
 * checking the written file. Loading runs the module in this process, copies its container into
 * the bitmap and always calls LibFreeImage. Module failures become exceptions carrying the file
 * and module path.
 */
#include "imagelib/ImageDLLLoader.h"

#include "imagelib/ImageContainer.h"
#include "platform/core/FileReplacement.h"
#include "platform/core/Files.h"
#include "platform/core/IsolatedCall.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <sys/stat.h>
#include <vector>

namespace kv {

namespace {

// The host's extension buffer: at most 260 characters and the NUL.
constexpr size_t ExtBufferSize = 261;

// Only ASCII letters are changed, so any other byte compares as it stands.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

void Warn(const std::string& text) {
    std::cerr << "korvalet: " << text << "\n";
}

// The module's filter function is called once during scanning; the text is copied so nothing later
// depends on the module's memory. A null result counts as no filter.
std::string CopyFilter(void* entry) {
    if (!entry) return "";
    const char* text = reinterpret_cast<TLibGetFilter>(entry)();
    return text ? std::string(text) : std::string();
}

// A writable NUL-terminated copy: modules get char pointers and must not be
// able to change the host's strings through them.
std::vector<char> TextBuffer(const std::string& text, size_t minimumSize = 0) {
    std::vector<char> buffer(text.begin(), text.end());
    // Always at least one NUL. minimumSize pads with NULs, so the extension buffer is 261 bytes
    // even for "png".
    buffer.resize(std::max(buffer.size() + 1, minimumSize), '\0');
    return buffer;
}

// Only the first "%d" is filled. Example: "Error writing image file: %d" with 7 gives "Error
// writing image file: 7".
std::string FillCode(const char* format, int32_t code) {
    std::string text = format;
    const auto at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(code));
    return text;
}

// What a message about a module's failure adds to the library's text.
std::string ModuleContext(const char* doing, const std::string& fileName,
                          const TImageDLLInfo& module) {
    return std::string(" (") + doing + " \"" + fileName + "\" with the plug-in module \"" +
           module.Handle->Path() + "\")";
}

} // namespace

[[noreturn]] void RaisePluginError(int32_t code, const char* format, const std::string& context) {
    switch (code) {
    case KV_PLUGIN_CANNOT_OPEN:
        throw plat::Exception("Unable to open file" + context);
    case KV_PLUGIN_BAD_DATA:
        throw plat::Exception("Error in bitmap data" + context);
    case KV_PLUGIN_BAD_PIXEL_FORMAT:
        throw plat::Exception("Unsupported pixel format" + context);
    case KV_PLUGIN_CANNOT_CLOSE:
        throw plat::Exception("Unable to close file" + context);
    default:
        // Codes 2 to 5 have fixed texts, and every other nonzero code uses the caller's format.
        throw plat::Exception(FillCode(format ? format : "Process failed: %d", code) + context);
    }
}

std::string CheckFilterText(const std::string& filter) {
    if (filter.empty()) return "";
    for (const char c : filter)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "it holds a control character";
    // One "|" may end the text (the joining adds none after it).
    const std::string text = filter.back() == '|' ? filter.substr(0, filter.size() - 1) : filter;
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t bar = text.find('|', start);
        // When no bar is left, bar - start spans the rest of the text, so the last field is taken
        // whole.
        fields.push_back(text.substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    for (size_t i = 0; i < fields.size(); i += 2) {
        const std::string entry = "entry " + std::to_string(i / 2 + 1);
        if (fields[i].empty()) return entry + " has no description";
        if (i + 1 == fields.size()) return entry + " (\"" + fields[i] + "\") has no pattern";
        const std::string& patterns = fields[i + 1];
        for (size_t start = 0;;) {
            const size_t semicolon = patterns.find(';', start);
            const std::string pattern = patterns.substr(start, semicolon - start);
            // "*." must be followed by at least one character, so a bare "*." or "*.*" is
            // rejected.
            const bool named = pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0 &&
                               std::all_of(pattern.begin() + 2, pattern.end(), [](char c) {
                                   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                          (c >= '0' && c <= '9') || c == '_';
                               });
            if (!named) return entry + "'s pattern \"" + pattern + "\" is not of the form *.ext";
            if (semicolon == std::string::npos) break;
            start = semicolon + 1;
        }
    }
    return "";
}

// Handles are reset in index order, unloading each module before DLLList's own destructor destroys
// the records.
TImageDLLLoader::~TImageDLLLoader() {
    for (int32_t i = 0; i < DLLList.Count(); ++i)
        DLLs[i].Handle.reset();
}

bool TImageDLLLoader::ScanDLLs(const std::string& directory, TScanNotify notify, void* userData) {
    if (directory.empty() || directory[0] != '/') {
        Warn("plug-ins are loaded only from an absolute folder, not from \"" + directory + "\"");
        return false;
    }
    // A trailing slash is added once, so "/a/b" and "/a/b/" give the same paths.
    const std::string folder = directory.back() == '/' ? directory : directory + "/";
    bool accepted = false;
    for (const std::string& name : plat::FindFiles(folder, "*.so")) {
        const std::string path = folder + name;
        if (notify) notify(userData, path);
        // Other shared objects lie here too (the scanner manager): only a file
        // exporting LibFreeImage is loaded, so no other code runs.
        plat::TLoadedModule loaded = plat::TModule::Load(path, "LibFreeImage");
        // Only an unsafe refusal is reported; other refusals leave Module empty and the file is
        // skipped silently.
        if (loaded.Refusal == plat::TModuleRefusal::Unsafe)
            Warn("plug-in " + path + " skipped: " + loaded.Why);
        std::unique_ptr<plat::TModule> module = std::move(loaded.Module);
        if (!module) continue;
        auto* load = reinterpret_cast<TLibLoadImage>(module->Symbol("LibLoadImage"));
        auto* save = reinterpret_cast<TLibSaveImage>(module->Symbol("LibSaveImage"));
        auto* free = reinterpret_cast<TLibFreeImage>(module->Symbol("LibFreeImage"));
        // Continuing lets module go out of scope, which unloads it before the next file.
        if (!free || (!load && !save)) continue; // unloaded with module

        // A filter that is not description|pattern pairs would shift every
        // later entry of the save dialog onto another writer.
        const std::string loadFilter = CopyFilter(module->Symbol("LibGetLoadFilter"));
        const std::string saveFilter = CopyFilter(module->Symbol("LibGetSaveFilter"));
        // The save filter is checked first because a bad one would misalign the save dialog's
        // entries with the writers.
        if (const std::string why = CheckFilterText(saveFilter); !why.empty()) {
            Warn("plug-in " + path + " skipped: its save filter is malformed: " + why);
            continue;
        }
        if (const std::string why = CheckFilterText(loadFilter); !why.empty()) {
            Warn("plug-in " + path + " skipped: its load filter is malformed: " + why);
            continue;
        }

        // Add may move the records to a new block, and DLLs is kept pointing at it, so earlier
        // references to records must not be held across it.
        TImageDLLInfo& info = DLLList.Add();
        info.LoadImage = load;
        info.SaveImage = save;
        info.FreeImage = free;
        info.LoadFilter = loadFilter;
        info.SaveFilter = saveFilter;
        // The handle is moved in last; until here, module still owns it, so a skipped module is
        // unloaded.
        info.Handle = std::move(module);
        accepted = true;
    }
    return accepted;
}

namespace {
// Example: "A|*.a", then "B|*.b|", then "C|*.c" join to "A|*.a|B|*.b|C|*.c". No bar is added after
// the second because it already ends with one.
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
    // A plain substring search on upper-cased text, so "tif" matches a filter listing "*.TIF" and
    // also one listing "*.TIFF".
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

    // Raises for an unsupported pixel format before any file is created or any module is called.
    TImageContainer container = LendBitmap(bitmap);
    std::vector<char> options = TextBuffer(Options);
    // The module writes a new file beside the target, which replaces the target
    // only once the module has reported success and the file holds something.
    plat::TFileReplacement output(fileName);
    // The module is given the replacement's path, not fileName, so the target is untouched until
    // Commit.
    std::vector<char> name = TextBuffer(output.Path());
    // Longer extensions are cut to 260 characters so the text with its NUL fits the 261-byte
    // buffer.
    std::vector<char> extension = TextBuffer(ext.substr(0, ExtBufferSize - 1), ExtBufferSize);
    container.Options = options.data();
    const std::string context = ModuleContext("writing", fileName, chosen);
    // In a child process: a module that crashes takes the child down, and the
    // program, and the old file, stay.
    const plat::TIsolatedResult run = plat::RunIsolated(
        [&] { return chosen.SaveImage(name.data(), extension.data(), &container); });
    if (!run.Finished)
        throw plat::Exception("Error writing image file: the module " + run.Failure + context);
    if (run.Result != KV_PLUGIN_OK)
        RaisePluginError(run.Result, "Error writing image file: %d", context);
    // A device or a pipe written in place holds nothing to look at.
    struct stat st {};
    // stat, not lstat: the new file may be a nameless one reached through
    // its /proc/self/fd link.
    const bool found = ::stat(output.Path().c_str(), &st) == 0;
    // A device or pipe written in place is committed without the regular-file and size checks.
    if (output.InPlace() && found && !S_ISREG(st.st_mode)) {
        output.Commit();
        return;
    }
    if (!found || !S_ISREG(st.st_mode))
        throw plat::Exception("Error writing image file: the module reported success but left no "
                              "file" +
                              context);
    // A regular file of zero bytes is refused, so the old target survives a module that only
    // created the file.
    if (st.st_size == 0)
        throw plat::Exception("Error writing image file: the module reported success but wrote "
                              "nothing" +
                              context);
    output.Commit();
}

void TImageDLLLoader::LoadFromFile(const std::string& fileName, const std::string& ext,
                                   TLinearBitmap& bitmap) {
    const TImageDLLInfo& chosen = FirstListing(DLLs, DLLList.Count(), &TImageDLLInfo::LoadImage,
                                               &TImageDLLInfo::LoadFilter, ext);

    // Zeroed so that FreeImage sees null pointers for anything the module did not fill.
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

    // Unlike saving, the module runs directly in this process.
    const int32_t result = chosen.LoadImage(name.data(), extension.data(), &container);
    if (result != KV_PLUGIN_OK)
        RaisePluginError(result, "Error in bitmap data: %d",
                         ModuleContext("reading", fileName, chosen));
    // AdoptContainer copies the pixels, so freeing the module's memory afterwards leaves the
    // bitmap intact.
    AdoptContainer(container, bitmap);
    // The module may have replaced Options with its own text, which is checked against the two
    // announced colour spaces. Any other text leaves the pixels as loaded.
    if (container.Options) {
        if (std::strcmp(container.Options, "YCbCr") == 0)
            ConvertYCbCrToRGB(bitmap);
        else if (std::strcmp(container.Options, "Lab") == 0)
            ConvertLabToRGB(bitmap);
    }
    // Checked after conversion, so the caller gets the first three planes in bitmap even though
    // this raises.
    const int32_t components = container.PixelType & 0x0F;
    if (components > 3)
        throw ELinearBitmap("The image contains " + std::to_string(components) +
                            " color planes, only 3 were loaded");
}

TImageDLLLoader& DLLLoader() {
    // Built on the first call and kept until program exit, so every caller shares one module list.
    static TImageDLLLoader loader;
    return loader;
}

} // namespace kv

// The plug-in loader against real modules: small shared objects built by the
// tests (modules/TestModule.cpp), copied into a folder of each test's own.
#include "imagelib/ImageDLLLoader.h"
#include "imagelib/BMPLoader.h"
#include "imagelib/BitmapLoaders.h"
#include "imagelib/MemStream.h"
#include "platform/core/ModuleFile.h"

#include "support/ExceptionText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace kv;
using kvtest::MessageOf;
namespace fs = std::filesystem;

namespace {

// Path of a test module built into the KV_TEST_MODULES folder, with ".so" appended to the name.
std::string BuiltModule(const std::string& name) {
    return std::string(KV_TEST_MODULES) + "/" + name + ".so";
}

// Each char is cast to unsigned char before std::toupper, because passing a negative char value is
// undefined.
std::string Upper(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Text(const std::string& file) {
    const auto bytes = kvtest::ReadFileBytes(file);
    return {bytes.begin(), bytes.end()};
}

// The file is opened in binary mode so the bytes are written unchanged; the temporary stream
// closes the file at the end of the statement.
void WriteBytes(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// A folder of plug-in modules, each installed under the name given.
class ModuleFolder {
public:
    // Copies the built module into this test's folder under `as`, or under module.so when `as` is
    // empty. With the default options, copy_file throws if the target already exists.
    void Install(const std::string& module, const std::string& as = "") {
        fs::copy_file(BuiltModule(module), dir_.File(as.empty() ? module + ".so" : as));
    }
    std::string Path() const { return dir_.Path().string(); }
    std::string File(const std::string& name) const { return dir_.File(name); }

private:
    kvtest::TempDir dir_;
};

// Pixel byte i is i*7+1, wrapping at 256. For a 5x3 24-bit picture (45 bytes), the last byte is
// 44*7+1 = 309, which wraps to 53. Palette byte i is 255 - i%256, so entry 1 (bytes 3 to 5) is
// 252,251,250; the save tests expect exactly these values.
TLinearBitmap Picture(TPixelFormat format, int32_t w = 5, int32_t h = 3) {
    TLinearBitmap bitmap;
    bitmap.Allocate(w, h, format);
    for (int32_t i = 0; i <= bitmap.Size - 1; ++i)
        bitmap.Data[i] = uint8_t(i * 7 + 1);
    if (bitmap.Palette)
        for (int i = 0; i < 768; ++i)
            bitmap.Palette[i] = uint8_t(255 - i % 256);
    return bitmap;
}

// What ScanDLLs wrote to stderr.
struct Scan {
    bool accepted;
    std::string warnings;
};
// Captures stderr only around ScanDLLs, so the warnings it prints can be compared as text together
// with its result.
Scan ScanWithWarnings(TImageDLLLoader& loader, const std::string& folder) {
    testing::internal::CaptureStderr();
    const bool accepted = loader.ScanDLLs(folder);
    return {accepted, testing::internal::GetCapturedStderr()};
}

} // namespace

TEST(PluginScan, FolderWithoutModulesAddsNothing) {
    ModuleFolder folder;
    WriteBytes(folder.File("readme.txt"), "not a module");
    TImageDLLLoader loader;
    // A folder with no plug-in makes ScanDLLs return false, and both filters stay empty strings.
    EXPECT_FALSE(loader.ScanDLLs(folder.Path()));
    EXPECT_EQ(loader.DLLList.Count(), 0);
    EXPECT_EQ(loader.GetSaveFilter(), "");
    EXPECT_EQ(loader.GetLoadFilter(), "");
    EXPECT_FALSE(loader.CanSave("BMP"));
}

TEST(PluginScan, OnlyModulesWithFreeAndLoadOrSaveAreKept) {
    ModuleFolder folder;
    folder.Install("save_only");  // no LibFreeImage: ignored
    folder.Install("no_entries"); // a shared object that is no plug-in
    folder.Install("load_free");  // a save filter, but no LibSaveImage
    TImageDLLLoader loader;
    EXPECT_TRUE(loader.ScanDLLs(folder.Path()));
    ASSERT_EQ(loader.DLLList.Count(), 1);
    // DLLs holds the records counted by DLLList, so index 0 is the one module kept.
    const TImageDLLInfo& info = loader.DLLs[0];
    EXPECT_NE(info.LoadImage, nullptr);
    EXPECT_EQ(info.SaveImage, nullptr);
    EXPECT_NE(info.FreeImage, nullptr);
    EXPECT_EQ(info.LoadFilter, "Picture (*.pic)|*.pic");
    EXPECT_EQ(info.SaveFilter, "Picture (*.pic)|*.pic");
    EXPECT_EQ(loader.GetLoadFilter(), "Picture (*.pic)|*.pic");
    EXPECT_EQ(loader.GetSaveFilter(), "") << "no LibSaveImage: nothing to the save filter";
    // CanSave is false even for PIC, because the module has no save entry; CanLoad follows the
    // load side.
    EXPECT_FALSE(loader.CanSave("PIC"));
    EXPECT_FALSE(loader.CanSave("SAV"));
    EXPECT_TRUE(loader.CanLoad("PIC"));
}

// A shared object that does not export LibFreeImage (the scanner manager lies
// beside the program too) is told apart from its file and never loaded, so
// none of its code runs.
TEST(PluginScan, SharedObjectsThatAreNoPluginAreNotLoaded) {
    // When their code runs, the marks_ modules leave a file named after themselves in the folder
    // that KVT_LOADED_MARKS names. The variable is set only for the scan and removed right after
    // it.
    ModuleFolder folder;
    folder.Install("marks_without_free");
    folder.Install("marks_plugin");
    kvtest::TempDir marks;
    setenv("KVT_LOADED_MARKS", marks.Path().c_str(), 1);
    TImageDLLLoader loader;
    EXPECT_TRUE(loader.ScanDLLs(folder.Path()));
    unsetenv("KVT_LOADED_MARKS");
    EXPECT_EQ(loader.DLLList.Count(), 1);
    EXPECT_TRUE(fs::exists(marks.File("marks_plugin")));
    // Without a mark file, marks_without_free was never loaded, not merely dropped after loading.
    EXPECT_FALSE(fs::exists(marks.File("marks_without_free")));
}

// The callback receives its user pointer and the full path of each examined file. b.so is examined
// even though it is not a module, while c.txt is never passed to the callback.
TEST(PluginScan, NotifySeesEveryExaminedFileByItsFullName) {
    ModuleFolder folder;
    folder.Install("jp2_one", "a.so");
    WriteBytes(folder.File("b.so"), "text");
    WriteBytes(folder.File("c.txt"), "text");
    std::vector<std::string> seen;
    TImageDLLLoader loader;
    loader.ScanDLLs(
        folder.Path(),
        [](void* user, const std::string& name) {
            static_cast<std::vector<std::string>*>(user)->push_back(name);
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{folder.File("a.so"), folder.File("b.so")}));
}

TEST(PluginScan, SaveFiltersJoinInListOrderWithoutDoubledBars) {
    ModuleFolder folder;
    folder.Install("jp2_two", "1.so"); // its filter ends with "|"
    folder.Install("jp2_one", "2.so");
    folder.Install("bmp_taker", "3.so");
    TImageDLLLoader loader;
    // A trailing slash on the folder is accepted. The expected text shows that a filter already
    // ending in "|" gets no second bar before the next one.
    ASSERT_TRUE(loader.ScanDLLs(folder.Path() + "/"));
    EXPECT_EQ(loader.GetSaveFilter(), "JPEG 2000 two (*.jp2)|*.jp2|"
                                      "JPEG 2000 one (*.jp2)|*.jp2|"
                                      "Plug-in bitmap (*.bmp)|*.bmp");
    EXPECT_EQ(loader.GetLoadFilter(), "") << "none of them loads";
}

// Files that must never reach the dynamic loader, with the reason the check
// gives. Each sits alone in a folder, named x.so.
struct DamagedCase {
    const char* name;
    std::string (*make)(const std::string& goodModule);
    const char* reason;
};

// Overwrites bytes.size() bytes at `offset` in a copy of the module; the file keeps its length.
std::string Patched(const std::string& module, size_t offset, std::string bytes) {
    auto data = kvtest::ReadFileBytes(module);
    std::string s(data.begin(), data.end());
    s.replace(offset, bytes.size(), bytes);
    return s;
}

// The offsets follow the 64-bit ELF header: 4 is the class byte, 16 the object type, 18 the
// machine, 32 the program header offset and 56 the program header count. Each case changes one
// field of a good module, or cuts the file short.
const DamagedCase damagedCases[] = {
    {"Empty", [](const std::string&) { return std::string(); }, "empty file"},
    {"Text", [](const std::string&) { return std::string("#!/bin/sh\necho hello\n"); },
     "not an ELF file"},
    {"HeaderOnly", [](const std::string& m) { return Text(m).substr(0, 64); }, "truncated"},
    {"TruncatedInTheMiddle",
     [](const std::string& m) {
         const std::string s = Text(m);
         return s.substr(0, s.size() / 2);
     },
     "truncated"},
    {"OtherMachine",
     [](const std::string& m) { return Patched(m, 18, std::string("\x28\x00", 2)); },
     "built for another kind of machine"},
    {"Executable", [](const std::string& m) { return Patched(m, 16, std::string("\x02\x00", 2)); },
     "not a shared object"},
    {"OtherClass", [](const std::string& m) { return Patched(m, 4, "\x01"); },
     "built for another kind of machine"},
    {"NoProgramHeaders",
     [](const std::string& m) { return Patched(m, 56, std::string("\x00\x00", 2)); },
     "damaged program headers"},
    {"ProgramHeadersPastTheEnd",
     [](const std::string& m) {
         // Sets the program header offset to 0x40000000 (1 GiB), so the headers would lie past the
         // end of the file.
         return Patched(m, 32, std::string("\x00\x00\x00\x40\0\0\0\0", 8));
     },
     "truncated"},
    {"SegmentOffsetWrapsAround",
     [](const std::string& m) {
         // A loadable segment's file offset near 2^64 must not wrap the check.
         std::string s = Text(m);
         // Walks the good module's program headers and changes only the first loadable segment.
         // Its offset becomes 2^64 - 16, so an offset-plus-size check would wrap around if
         // computed without care.
         ElfW(Ehdr) header;
         std::memcpy(&header, s.data(), sizeof header);
         for (size_t i = 0; i < header.e_phnum; ++i) {
             const size_t at = header.e_phoff + i * sizeof(ElfW(Phdr));
             ElfW(Phdr) segment;
             std::memcpy(&segment, s.data() + at, sizeof segment);
             if (segment.p_type != PT_LOAD) continue;
             segment.p_offset = ~decltype(segment.p_offset)(0) - 15;
             std::memcpy(s.data() + at, &segment, sizeof segment);
             break;
         }
         return s;
     },
     "truncated"},
};

class DamagedModule : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedModule, IsSkippedWithoutBeingLoaded) {
    ModuleFolder folder;
    WriteBytes(folder.File("x.so"), GetParam().make(BuiltModule("jp2_one")));
    // CheckSharedObjectFile returns the reason as text; AGoodModulePassesTheFileCheck shows a good
    // module gives an empty string.
    EXPECT_EQ(plat::CheckSharedObjectFile(folder.File("x.so")), GetParam().reason);
    TImageDLLLoader loader;
    const Scan scan = ScanWithWarnings(loader, folder.Path());
    EXPECT_FALSE(scan.accepted);
    EXPECT_EQ(loader.DLLList.Count(), 0);
    EXPECT_EQ(scan.warnings, "") << "an unusable module is skipped silently";

    // A good module beside it still loads.
    folder.Install("jp2_one", "y.so");
    // The same loader scans again after a good module is added beside the damaged one. x.so is
    // skipped again, and only y.so is kept.
    EXPECT_TRUE(loader.ScanDLLs(folder.Path()));
    EXPECT_EQ(loader.DLLList.Count(), 1);
}

// Each test is named after its case's name field, such as
// "Files/DamagedModule.IsSkippedWithoutBeingLoaded/Empty".
INSTANTIATE_TEST_SUITE_P(Files, DamagedModule, testing::ValuesIn(damagedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The record crosses into modules built apart from the program: its fields
// keep their order, 32-bit numbers first, then pointers of the platform's width.
TEST(PluginInterface, ContainerLayout) {
    EXPECT_EQ(offsetof(TImageContainer, Width), 0u);
    EXPECT_EQ(offsetof(TImageContainer, Height), 4u);
    EXPECT_EQ(offsetof(TImageContainer, BytesPerLine), 8u);
    EXPECT_EQ(offsetof(TImageContainer, PixelType), 12u);
    EXPECT_EQ(offsetof(TImageContainer, Pixels), 16u);
    EXPECT_EQ(offsetof(TImageContainer, Palette), 16u + sizeof(void*));
    EXPECT_EQ(offsetof(TImageContainer, Options), 16u + 2 * sizeof(void*));
    // The total size is exactly the four 32-bit fields plus three pointers, so nothing follows
    // Options.
    EXPECT_EQ(sizeof(TImageContainer), 16u + 3 * sizeof(void*));
}

TEST(PluginScan, AGoodModulePassesTheFileCheck) {
    EXPECT_EQ(plat::CheckSharedObjectFile(BuiltModule("jp2_one")), "");
    // rfind with position 0 tests for a prefix: a missing file's reason starts with "cannot be
    // opened" and may go on. A folder is refused as not a regular file.
    EXPECT_EQ(plat::CheckSharedObjectFile(BuiltModule("absent")).rfind("cannot be opened", 0), 0u);
    kvtest::TempDir dir;
    EXPECT_EQ(plat::CheckSharedObjectFile(dir.Path().string()), "not a regular file");
}

TEST(PluginScan, ModulesOthersMayWriteAreSkippedWithAWarning) {
    struct Case {
        fs::perms file, folder;
        const char* warning;
    };
    const Case cases[] = {
        {fs::perms::others_write, fs::perms::none, "the file is world-writable"},
        {fs::perms::group_write, fs::perms::none, "the file is group-writable"},
        {fs::perms::none, fs::perms::others_write, "is world-writable"},
        {fs::perms::none, fs::perms::group_write, "is group-writable"},
    };
    // Each case uses a fresh folder and loader. The permission is added to the existing bits, not
    // replacing them, so only the one write bit differs from a good install.
    for (const Case& c : cases) {
        ModuleFolder folder;
        folder.Install("jp2_one", "w.so");
        fs::permissions(folder.File("w.so"), c.file, fs::perm_options::add);
        fs::permissions(folder.Path(), c.folder, fs::perm_options::add);
        TImageDLLLoader loader;
        const Scan scan = ScanWithWarnings(loader, folder.Path());
        EXPECT_FALSE(scan.accepted) << c.warning;
        EXPECT_EQ(loader.DLLList.Count(), 0);
        // The warning names the skipped file by its full path, and a separate check looks for the
        // reason.
        EXPECT_NE(scan.warnings.find("plug-in " + folder.File("w.so") + " skipped"),
                  std::string::npos)
            << scan.warnings;
        EXPECT_NE(scan.warnings.find(c.warning), std::string::npos) << scan.warnings;
    }
}

// The link itself sits in a normal folder, but the folder of the file it leads to is
// world-writable. The rejection shows that the target's folder is checked.
TEST(PluginScan, ALinkIsJudgedByTheFileAndFolderItLeadsTo) {
    ModuleFolder elsewhere, folder;
    elsewhere.Install("jp2_one", "real.so");
    fs::permissions(elsewhere.Path(), fs::perms::others_write, fs::perm_options::add);
    fs::create_symlink(elsewhere.File("real.so"), folder.File("link.so"));
    TImageDLLLoader loader;
    const Scan scan = ScanWithWarnings(loader, folder.Path());
    EXPECT_FALSE(scan.accepted);
    EXPECT_NE(scan.warnings.find("is world-writable"), std::string::npos) << scan.warnings;
}

// The test changes into the folder holding a good module, so these relative names would find it if
// they were accepted. The old working directory is restored at the end.
TEST(PluginScan, OnlyAnAbsoluteFolderIsScanned) {
    ModuleFolder folder;
    folder.Install("jp2_one");
    const fs::path previous = fs::current_path();
    fs::current_path(folder.Path());
    for (const char* relative : {"", ".", "./", "sub/.."}) {
        TImageDLLLoader loader;
        const Scan scan = ScanWithWarnings(loader, relative);
        EXPECT_FALSE(scan.accepted) << '"' << relative << '"';
        EXPECT_EQ(loader.DLLList.Count(), 0);
        EXPECT_NE(scan.warnings.find("only from an absolute folder"), std::string::npos);
    }
    fs::current_path(previous);
}

// Both modules list *.jp2. The names put a_first.so before b_second.so, and the written file must
// come from jp2_two.
TEST(PluginSave, TheFirstModuleListingThePatternWins) {
    ModuleFolder folder;
    folder.Install("jp2_two", "a_first.so");
    folder.Install("jp2_one", "b_second.so");
    TImageDLLLoader loader;
    ASSERT_TRUE(loader.ScanDLLs(folder.Path()));
    TLinearBitmap picture = Picture(plat::pf24bit);
    kvtest::TempDir out;
    loader.SaveToFile(out.File("picture.jp2"), "JP2", picture);
    EXPECT_EQ(Text(out.File("picture.jp2")).rfind("module=jp2_two\n", 0), 0u);
}

TEST(PluginSave, TheModuleSeesExtOptionsAndTheBitmapItself) {
    ModuleFolder folder;
    folder.Install("jp2_one");
    TImageDLLLoader loader;
    ASSERT_TRUE(loader.ScanDLLs(folder.Path()));
    kvtest::TempDir out;

    // A new loader's Options is a one-character string holding a NUL.
    ASSERT_EQ(loader.Options, std::string(1, '\0'));
    TLinearBitmap rgb = Picture(plat::pf24bit, 5, 3);
    loader.SaveToFile(out.File("before.jp2"), "JP2", rgb);
    // jp2_one writes out what it received. A 5x3 24-bit picture has pixelType 3, bytesPerLine 15,
    // no palette, and first and last bytes 1 and 53, as Picture computes. The empty options line
    // is the NUL-only Options.
    EXPECT_EQ(Text(out.File("before.jp2")), "module=jp2_one\next=JP2\noptions=\n"
                                            "width=5 height=3 bytesPerLine=15 pixelType=3 "
                                            "palette=no\nfirst=1 last=53\n");

    loader.Options = "rate=0.05";
    TLinearBitmap indexed = Picture(plat::pf8bit, 4, 2);
    loader.SaveToFile(out.File("after.jp2"), "JP2", indexed);
    // Options set by the caller reach the module as text. An 8-bit 4x2 picture has pixelType 1,
    // unpadded 4-byte lines, last byte 7*7+1 = 50, and the palette entry 1 that Picture builds.
    EXPECT_EQ(Text(out.File("after.jp2")), "module=jp2_one\next=JP2\noptions=rate=0.05\n"
                                           "width=4 height=2 bytesPerLine=4 pixelType=1 "
                                           "palette=yes\nfirst=1 last=50 palette1=252,251,250\n");
}

TEST(PluginSave, WideAndHighColourFormatsAreRefusedBeforeTheModuleRuns) {
    ModuleFolder folder;
    folder.Install("jp2_one");
    TImageDLLLoader loader;
    ASSERT_TRUE(loader.ScanDLLs(folder.Path()));
    kvtest::TempDir out;
    for (TPixelFormat format : {plat::pf16bit, plat::pf32bit}) {
        TLinearBitmap picture = Picture(format);
        // MessageOf runs the call and returns the text of the exception it raises.
        EXPECT_EQ(MessageOf([&] { loader.SaveToFile(out.File("x.jp2"), "JP2", picture); }),
                  "Unsupported pixel format");
        // No file at the target shows the module was never called for these formats.
        EXPECT_FALSE(fs::exists(out.File("x.jp2"))) << "the module was called";
    }
    TLinearBitmap picture = Picture(plat::pf24bit);
    // No module lists PNG, so the format itself is refused.
    EXPECT_EQ(MessageOf([&] { loader.SaveToFile(out.File("x.png"), "PNG", picture); }),
              "Unsupported file format");
}

TEST(PluginSave, ResultCodesBecomeTheirMessagesNamingFileAndModule) {
    ModuleFolder folder;
    folder.Install("jp2_one");
    TImageDLLLoader loader;
    ASSERT_TRUE(loader.ScanDLLs(folder.Path()));
    kvtest::TempDir out;
    TLinearBitmap picture = Picture(plat::pf24bit);
    const std::string context = " (writing \"" + out.File("x.jp2") +
                                "\" with the plug-in module \"" + folder.File("jp2_one.so") + "\")";
    // The option "result=N" makes the module return N. Codes 2 to 5 map to fixed messages; any
    // other code, negative ones included, gives the generic text with the number. Every message
    // ends with the context naming the file and the module.
    const std::pair<int, const char*> cases[] = {
        {2, "Unable to open file"},         {3, "Error in bitmap data"},
        {4, "Unsupported pixel format"},    {5, "Unable to close file"},
        {7, "Error writing image file: 7"}, {-1, "Error writing image file: -1"},
    };
    for (const auto& [code, message] : cases) {
        loader.Options = "result=" + std::to_string(code);
        EXPECT_EQ(MessageOf([&] { loader.SaveToFile(out.File("x.jp2"), "JP2", picture); }),
                  message + context);
    }
    loader.Options = "result=0";
    // A result of 0 is success, and MessageOf reports that nothing was thrown.
    EXPECT_EQ(MessageOf([&] { loader.SaveToFile(out.File("x.jp2"), "JP2", picture); }),
              "(no exception)");
}

// A module that fails in any way leaves the file that was there byte for
// byte, and no file of its own beside it; the message names both the file and
// the module. The crash happens in a child: this test process lives on.
struct HostileSave {
    const char* name;
    const char* module;
    const char* ext;
    const char* options;
    const char* message; // before the context naming file and module
};

// The cases cover a module that writes nothing, one that writes an empty file, one that crashes,
// and jp2_one made to fail after writing or at open. In each case the loader must raise the listed
// message and keep the old file.
const HostileSave hostileSaves[] = {
    {"WritesNothing", "writes_nothing", "wn", "",
     "Error writing image file: the module reported success but wrote nothing"},
    {"WritesAnEmptyFile", "writes_empty", "we", "",
     "Error writing image file: the module reported success but wrote nothing"},
    {"Crashes", "crashes", "cr", "", "Error writing image file: the module crashed with "},
    {"FailsAfterWriting", "jp2_one", "jp2", "result=7", "Error writing image file: 7"},
    {"CannotOpen", "jp2_one", "jp2", "result=2", "Unable to open file"},
};

class HostileModule : public testing::TestWithParam<HostileSave> {};

TEST_P(HostileModule, KeepsTheOldFileAndNamesFileAndModule) {
    const HostileSave& c = GetParam();
    ModuleFolder folder;
    folder.Install(c.module);
    TImageDLLLoader loader;
    ASSERT_TRUE(loader.ScanDLLs(folder.Path()));
    loader.Options = c.options;
    kvtest::TempDir out;
    const std::string target = out.File(std::string("picture.") + c.ext);
    const std::string old = "the old picture\n\x00\x01\x02";
    WriteBytes(target, old);
    TLinearBitmap picture = Picture(plat::pf24bit);

    // Upper gives the extension in capitals, as the other tests pass it to SaveToFile.
    const std::string message =
        MessageOf([&] { loader.SaveToFile(target, Upper(c.ext), picture); });
    const std::string context = " (writing \"" + target + "\" with the plug-in module \"" +
                                folder.File(std::string(c.module) + ".so") + "\")";
    // Only the start of the message is fixed: after "crashed with " the text goes on before the
    // context.
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    ASSERT_GE(message.size(), context.size());
    EXPECT_EQ(message.substr(message.size() - context.size()), context) << message;
    EXPECT_EQ(Text(target), old);
    // Any entry in the output folder other than the target counts, so a leftover temporary or new
    // file fails the test.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(out.Path()))
        files += entry.path() == target ? 0 : 1;
    EXPECT_EQ(files, 0u) << "the module's new file was left behind";

    // Nor does a failing save to a new name leave a file.
    const std::string fresh = out.File(std::string("fresh.") + c.ext);
    // Only some exception is required here; the file must not exist afterwards.
    EXPECT_NE(MessageOf([&] { loader.SaveToFile(fresh, Upper(c.ext), picture); }),
              "(no exception)");
    EXPECT_FALSE(fs::exists(fresh));
}

INSTANTIATE_TEST_SUITE_P(Saves, HostileModule, testing::ValuesIn(hostileSaves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PluginSave, ASuccessfulSaveInTheChildReplacesTheOldFile) {
    ModuleFolder folder;
    folder.Install("jp2_one");
    TImageDLLLoader loader;
    ASSERT_TRUE(loader.ScanDLLs(folder.Path()));
    kvtest::TempDir out;
    WriteBytes(out.File("x.jp2"), "old");
    TLinearBitmap picture = Picture(plat::pf24bit);
    loader.SaveToFile(out.File("x.jp2"), "JP2", picture);
    // The module's output starts with its own lines, so the old bytes "old" were replaced.
    EXPECT_EQ(Text(out.File("x.jp2")).rfind("module=jp2_one\next=JP2\n", 0), 0u);
}

// Filter texts that would shift the save dialog's entries, and well-formed
// ones that must stay accepted.
TEST(PluginFilter, MalformedTextsAreNamed) {
    // Each pair is a filter text and the reason CheckFilterText must give; an empty reason means
    // the text is accepted. The empty text, several patterns joined by ";", and a trailing "|" are
    // all accepted.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"JPEG 2000 (*.jp2,*.j2k)|*.jp2;*.j2k", ""},
        {"JPEG 2000 two (*.jp2)|*.jp2|", ""},
        {"A (*.a)|*.a|B (*.b)|*.b_1", ""},
        {"Aardvark without a pattern", "entry 1 (\"Aardvark without a pattern\") has no pattern"},
        {"A (*.a)|*.a|B", "entry 2 (\"B\") has no pattern"},
        {"A (*.a)|*.a||", "entry 2 has no description"},
        {"|*.a", "entry 1 has no description"},
        {"A|", "entry 1 (\"A\") has no pattern"},
        {"A|*.a;", "entry 1's pattern \"\" is not of the form *.ext"},
        {"A|*.*", "entry 1's pattern \"*.*\" is not of the form *.ext"},
        {"A|a.png", "entry 1's pattern \"a.png\" is not of the form *.ext"},
        {"A|*.", "entry 1's pattern \"*.\" is not of the form *.ext"},
        {"A\n(*.a)|*.a", "it holds a control character"},
    };
    // Entries are counted from 1. The reason quotes the offending description or pattern, as the
    // warning in the next test shows.
    for (const auto& [filter, why] : cases)
        EXPECT_EQ(CheckFilterText(filter), why) << '"' << filter << '"';
}

TEST(PluginFilter, AModuleWithAMalformedFilterIsRefusedWithAWarningNamingIt) {
    ModuleFolder folder;
    folder.Install("pattern_missing");
    folder.Install("jp2_one");
    TImageDLLLoader loader;
    const Scan scan = ScanWithWarnings(loader, folder.Path());
    EXPECT_TRUE(scan.accepted);
    ASSERT_EQ(loader.DLLList.Count(), 1);
    EXPECT_EQ(loader.DLLs[0].Handle->Path(), folder.File("jp2_one.so"));
    // The warning has the form "korvalet: plug-in <full path> skipped: its save filter is
    // malformed: <reason>" and ends with a newline. The kept module's filter is the whole save
    // filter.
    EXPECT_EQ(scan.warnings, "korvalet: plug-in " + folder.File("pattern_missing.so") +
                                 " skipped: its save filter is malformed: entry 1 (\"Aardvark "
                                 "without a pattern\") has no pattern\n");
    EXPECT_EQ(loader.GetSaveFilter(), "JPEG 2000 one (*.jp2)|*.jp2");
}

TEST(PluginSave, AModuleTakesBmpAwayFromTheBuiltInWriter) {
    ModuleFolder folder;
    folder.Install("bmp_taker");
    TImageDLLLoader loader;
    ASSERT_TRUE(loader.ScanDLLs(folder.Path()));
    TBMPLoader bmp;
    TBitmapLoaders registry;
    // The loader is registered before the built-in BMP writer. FindSaver returns it for "bmp", and
    // the joined save filter lists its entry first.
    registry.Add(&loader);
    registry.Add(&bmp);
    EXPECT_EQ(registry.FindSaver("bmp"), &loader);
    EXPECT_EQ(registry.GetSaveFilter(),
              "Plug-in bitmap (*.bmp)|*.bmp|Windows bitmap (*.bmp)|*.bmp");

    kvtest::TempDir out;
    TLinearBitmap picture = Picture(plat::pf24bit);
    // Lookup ignores case, and the module, not the built-in writer, writes the file.
    registry.FindSaver("BMP")->SaveToFile(out.File("shot.bmp"), "BMP", picture);
    EXPECT_EQ(Text(out.File("shot.bmp")).rfind("module=bmp_taker\next=BMP\n", 0), 0u);
}

TEST(PluginSave, SavingToAStreamGoesThroughATemporaryFile) {
    ModuleFolder folder;
    folder.Install("jp2_one");
    TImageDLLLoader loader;
    ASSERT_TRUE(loader.ScanDLLs(folder.Path()));
    TLinearBitmap picture = Picture(plat::pf24bit);
    TMemStream stream;
    loader.SaveToStream(stream, "JP2", picture);
    std::string bytes(size_t(stream.GetSize()), '\0');
    stream.Seek(0);
    // The whole stream is read back from its start after the save. Its first lines must be the
    // module's report.
    stream.Read(bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(bytes.rfind("module=jp2_one\next=JP2\n", 0), 0u) << bytes;
}

// The load side: a module that hands over the picture a description file
// holds (see LibLoadImage in modules/TestModule.cpp).
namespace {
// These describe the picture file that load_free reads: the six numbers and the pixel count form
// the header, followed by the pixels and then the palette. The defaults are a 2x2 picture with
// pixelType 3.
struct PictureFile {
    int32_t result = 0, pixelType = 3, width = 2, height = 2, hasPalette = 0, announce = 0;
    std::string pixels;
    std::string palette;
};

void WritePicture(const std::string& file, const PictureFile& p) {
    // The seventh number is the count of pixel bytes. The numbers are written in the test
    // machine's own byte order, for the module to read on the same machine.
    const int32_t header[7] = {p.result,
                               p.pixelType,
                               p.width,
                               p.height,
                               p.hasPalette,
                               p.announce,
                               int32_t(p.pixels.size())};
    std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
    WriteBytes(file, bytes + p.pixels + p.palette);
}

// Returns BytesPerLine × Height bytes from the bitmap's data. In these tests rows carry no
// padding, so 2x2 at 24 bits gives 12 bytes.
std::string Pixels(const TLinearBitmap& b) {
    return {reinterpret_cast<const char*>(b.Data), size_t(b.BytesPerLine) * size_t(b.Height)};
}

class PluginLoad : public testing::Test {
protected:
    // KvtFreeCount is a counter in the module that LibFreeImage increments. Each test checks it to
    // show every load ends with one free call.
    void SetUp() override {
        folder_.Install("load_free");
        ASSERT_TRUE(loader_.ScanDLLs(folder_.Path()));
        freeCount_ = static_cast<int*>(loader_.DLLs[0].Handle->Symbol("KvtFreeCount"));
        ASSERT_NE(freeCount_, nullptr);
    }
    // Loads the picture p describes; returns the message raised, if any.
    std::string Load(const PictureFile& p) {
        WritePicture(out_.File("in.pic"), p);
        return MessageOf([&] { loader_.LoadFromFile(out_.File("in.pic"), "PIC", bitmap_); });
    }

    ModuleFolder folder_;
    kvtest::TempDir out_;
    TImageDLLLoader loader_;
    TLinearBitmap bitmap_;
    int* freeCount_ = nullptr;
};
} // namespace

TEST_F(PluginLoad, PackedCodesCopyTheModulesBlock) {
    struct Case {
        int32_t code;
        std::string pixels;
        TPixelFormat format;
        std::string expected;
    };
    const std::string bgr = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";
    const Case cases[] = {
        {1, "\x00\x01\x02\x03", plat::pf8bit, std::string("\x00\x01\x02\x03", 4)},
        {0x21, "abcdefgh", plat::pf16bit, "abcdefgh"},
        {3, bgr, plat::pf24bit, bgr},
    };
    for (const Case& c : cases) {
        PictureFile p;
        p.pixelType = c.code;
        // The case's pixels field for code 1 is built from a literal that starts with a NUL, which
        // leaves it empty. The four bytes are therefore given again with an explicit length.
        p.pixels = c.code == 1 ? std::string("\x00\x01\x02\x03", 4) : c.pixels;
        EXPECT_EQ(Load(p), "(no exception)") << c.code;
        // Code 1 gives an 8-bit picture, 0x21 a 16-bit one and 3 a 24-bit one, and the block is
        // copied unchanged.
        EXPECT_EQ(bitmap_.PixelFormat, c.format) << c.code;
        EXPECT_EQ(bitmap_.Width, 2);
        EXPECT_EQ(bitmap_.Height, 2);
        EXPECT_EQ(Pixels(bitmap_), c.expected) << c.code;
    }
    // Three loads mean three calls to LibFreeImage.
    EXPECT_EQ(*freeCount_, 3);
}

TEST_F(PluginLoad, IndexedPicturesTakeTheModulesPaletteOrTheGreyRamp) {
    PictureFile p;
    p.pixelType = 1;
    p.pixels = std::string("\x00\x01\x02\xff", 4);
    ASSERT_EQ(Load(p), "(no exception)");
    // With hasPalette 0, the loaded 8-bit picture gets the library's grey ramp.
    EXPECT_EQ(std::memcmp(bitmap_.Palette, GrayPalette, 768), 0);

    p.hasPalette = 1;
    for (int i = 0; i < 768; ++i)
        p.palette += char(i * 3);
    ASSERT_EQ(Load(p), "(no exception)");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bitmap_.Palette), 768), p.palette);
}

TEST_F(PluginLoad, ThirtyTwoBitPicturesArriveAsTwentyFourWithThePlaneMessage) {
    PictureFile p;
    p.pixelType = 4;
    p.pixels = std::string("\x01\x02\x03\xff\x04\x05\x06\xff\x07\x08\x09\xff\x0a\x0b\x0c\xff", 16);
    // Code 4 has four bytes per pixel. The fourth byte is dropped, and the load raises the plane
    // message but still leaves the 24-bit picture in the bitmap.
    EXPECT_EQ(Load(p), "The image contains 4 color planes, only 3 were loaded");
    EXPECT_EQ(bitmap_.PixelFormat, plat::pf24bit) << "the picture stays loaded";
    EXPECT_EQ(Pixels(bitmap_), "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c");
    EXPECT_EQ(*freeCount_, 1);
}

TEST_F(PluginLoad, PlanesBecomeBlueGreenRed) {
    PictureFile p;
    // Code 0x13 is three planes of 4 bytes each, in blue, green, red order. They are interleaved
    // into one B,G,R triple per pixel.
    p.pixelType = 0x13;
    p.pixels = "BBBBGGGGRRRR";
    EXPECT_EQ(Load(p), "(no exception)");
    EXPECT_EQ(bitmap_.PixelFormat, plat::pf24bit);
    EXPECT_EQ(Pixels(bitmap_), "BGRBGRBGRBGR");

    p.pixelType = 0x15;
    // Five planes keep only the first three; the last two are dropped, and the message gives the
    // count.
    p.pixels = "BBBBGGGGRRRRxxxxyyyy";
    EXPECT_EQ(Load(p), "The image contains 5 color planes, only 3 were loaded");
    EXPECT_EQ(Pixels(bitmap_), "BGRBGRBGRBGR");
}

// The codes refused are no pixel format (0x00, 0x20), unsupported sizes (0x02, 0x22) and too few
// planes (0x11, 0x12). The sizes refused are zero, negative and 65536x65536.
TEST_F(PluginLoad, UnusableCodesAndSizesAreRefused) {
    struct Case {
        int32_t code, width, height;
        const char* message;
    };
    const Case cases[] = {
        {0x00, 2, 2, "Unsupported bitmap format"}, {0x20, 2, 2, "Unsupported bitmap format"},
        {0x02, 2, 2, "Unsupported pixel format"},  {0x22, 2, 2, "Unsupported pixel format"},
        {0x11, 2, 2, "Unsupported pixel format"}, // one plane: green and red would be read past it
        {0x12, 2, 2, "Unsupported pixel format"},  {3, 0, 2, "Invalid bitmap size"},
        {3, 2, -1, "Invalid bitmap size"},         {3, 65536, 65536, "Invalid bitmap size"},
    };
    int frees = 0;
    for (const Case& c : cases) {
        PictureFile p;
        p.pixelType = c.code;
        p.width = c.width;
        p.height = c.height;
        p.pixels = "0123456789ab";
        EXPECT_EQ(Load(p), c.message) << c.code << " " << c.width << "x" << c.height;
        // The counter rises by one on every refusal, so the module's block is freed on each error
        // path too.
        EXPECT_EQ(*freeCount_, ++frees) << "LibFreeImage on every way out";
    }
}

TEST_F(PluginLoad, ResultCodesBecomeTheirMessagesNamingFileAndModule) {
    const std::string context = " (reading \"" + out_.File("in.pic") +
                                "\" with the plug-in module \"" + folder_.File("load_free.so") +
                                "\")";
    const std::pair<int, const char*> cases[] = {
        {2, "Unable to open file"},      {3, "Error in bitmap data"},
        {4, "Unsupported pixel format"}, {5, "Unable to close file"},
        {9, "Error in bitmap data: 9"},
    };
    // The load side maps result codes 2 to 5 as the save side does, but an unknown code gives
    // "Error in bitmap data: N" with the reading context.
    for (const auto& [code, message] : cases) {
        PictureFile p;
        p.result = code;
        EXPECT_EQ(Load(p), message + context);
    }
    EXPECT_EQ(*freeCount_, 5);
    // The module's load filter lists only PIC, so a JP2 load finds no module.
    EXPECT_EQ(MessageOf([&] { loader_.LoadFromFile(out_.File("x.jp2"), "JP2", bitmap_); }),
              "Unsupported file format");
}

TEST_F(PluginLoad, AnnouncedColourSpacesAreConvertedToRGB) {
    struct Case {
        int32_t announce;
        std::string components; // byte 0 is Y or L
        std::string bgr;
    };
    // With announce 1 the three components start with Y, and with announce 2 with L. The expected
    // value is given as B,G,R, and each byte may differ by up to 3 to allow for rounding.
    const Case cases[] = {
        {1, std::string("\x80\x80\x80", 3), std::string("\x80\x80\x80", 3)}, // mid grey
        {1, std::string("\x4c\x55\xff", 3), std::string("\x00\x00\xff", 3)}, // red
        {1, std::string("\x1d\xff\x6b", 3), std::string("\xff\x00\x00", 3)}, // blue
        {2, std::string("\xff\x80\x80", 3), std::string("\xff\xff\xff", 3)}, // white
        {2, std::string("\x00\x80\x80", 3), std::string("\x00\x00\x00", 3)}, // black
        {2, std::string("\x88\xd0\xc3", 3), std::string("\x00\x00\xff", 3)}, // red, L 53.2
    };
    for (const Case& c : cases) {
        PictureFile p;
        p.width = p.height = 1;
        p.announce = c.announce;
        p.pixels = c.components;
        ASSERT_EQ(Load(p), "(no exception)");
        const std::string got = Pixels(bitmap_);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(uint8_t(got[i]), uint8_t(c.bgr[i]), 3)
                << "announce " << c.announce << " byte " << i;
    }
}

// The list takes the owner's pointer by reference and sets it to null at construction. It keeps
// the pointer pointing at its storage after each growth and sets it to null again on Clear.
TEST(DynamicList, GrowsToSixteenThenDoublesAndKeepsTheOwnersPointerCurrent) {
    struct Record {
        std::string text;
    };
    // The pointer starts non-null so the check below shows that the constructor assigns it.
    Record* records = reinterpret_cast<Record*>(1); // set by the list
    TDynamicList<Record> list(records);
    EXPECT_EQ(records, nullptr);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 40; ++i) {
        list.Add().text = "record " + std::to_string(i);
        capacities.push_back(list.Capacity());
    }
    // Capacity is 16 from the first Add, becomes 32 at the 17th and 64 at the 33rd.
    EXPECT_EQ(capacities[0], 16);
    EXPECT_EQ(capacities[15], 16);
    EXPECT_EQ(capacities[16], 32);
    EXPECT_EQ(capacities[32], 64);
    ASSERT_EQ(list.Count(), 40);
    EXPECT_EQ(records[39].text, "record 39");

    // Delete moves later records down. After Delete(0), index 10 holds record 11, so Delete(10)
    // removes record 11 and index 10 then holds record 12. With 38 records left, index 40 is out
    // of range and changes nothing.
    list.Delete(0);
    list.Delete(10);
    list.Delete(40); // out of range: nothing
    ASSERT_EQ(list.Count(), 38);
    EXPECT_EQ(records[0].text, "record 1");
    EXPECT_EQ(records[9].text, "record 10");
    EXPECT_EQ(records[10].text, "record 12");
    EXPECT_EQ(records[37].text, "record 39");
    list.Clear();
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(list.Count(), 0);
}

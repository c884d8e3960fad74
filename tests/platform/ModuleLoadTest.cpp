// The one road by which the program loads code. The module used marks its
// loading from a constructor (a file in $KVT_LOADED_MARKS), so each case sees
// whether any of its code ran, not only whether Load answered null.
#include "platform/core/Modules.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace plat;
namespace fs = std::filesystem;

namespace {

// The uid of the user "nobody": someone who is neither root nor the tests.
constexpr uid_t Nobody = 65534;

class ModuleLoad : public testing::Test {
protected:
    void SetUp() override { setenv("KVT_LOADED_MARKS", marks_.Path().c_str(), 1); }
    void TearDown() override { unsetenv("KVT_LOADED_MARKS"); }
    // The marking module installed as name in the test's module folder.
    std::string Install(const std::string& name = "m.so") {
        fs::copy_file(KV_MARKS_PLUGIN, modules_.File(name));
        return modules_.File(name);
    }
    bool Ran() const { return fs::exists(marks_.File("marks_plugin")); }

    kvtest::TempDir marks_, modules_;
};

} // namespace

TEST_F(ModuleLoad, AModuleOnlyItsOwnerMayWriteIsLoadedByItsName) {
    const std::string path = Install();
    TLoadedModule loaded = TModule::Load(path, "LibFreeImage");
    ASSERT_NE(loaded.Module, nullptr) << loaded.Why;
    EXPECT_EQ(loaded.Refusal, TModuleRefusal::None);
    EXPECT_EQ(loaded.Why, "");
    EXPECT_TRUE(Ran());
    EXPECT_NE(loaded.Module->Symbol("LibFreeImage"), nullptr);
    EXPECT_EQ(loaded.Module->Symbol("NoSuchSymbolHere"), nullptr);
    EXPECT_EQ(loaded.Module->Path(), path);
}

// Every way a module could be one that someone else put there, or changed.
struct UnsafeCase {
    const char* name;
    bool needsRoot; // giving a file away takes root
    // Prepares the module at path (in folder) and returns the name to load.
    std::function<std::string(const std::string& path, const std::string& folder,
                              kvtest::TempDir& elsewhere)>
        prepare;
    const char* why; // the refusal's text, folder names replaced by "F"
};

const UnsafeCase unsafeCases[] = {
    {"WorldWritableFile", false,
     [](const std::string& p, const std::string&, kvtest::TempDir&) {
         fs::permissions(p, fs::perms::others_write, fs::perm_options::add);
         return p;
     },
     "the file is world-writable"},
    {"GroupWritableFile", false,
     [](const std::string& p, const std::string&, kvtest::TempDir&) {
         fs::permissions(p, fs::perms::group_write, fs::perm_options::add);
         return p;
     },
     "the file is group-writable"},
    {"WorldWritableFolder", false,
     [](const std::string& p, const std::string& f, kvtest::TempDir&) {
         fs::permissions(f, fs::perms::others_write, fs::perm_options::add);
         return p;
     },
     "its folder F is world-writable"},
    {"GroupWritableFolder", false,
     [](const std::string& p, const std::string& f, kvtest::TempDir&) {
         fs::permissions(f, fs::perms::group_write, fs::perm_options::add);
         return p;
     },
     "its folder F is group-writable"},
    {"FileOfAnotherUser", true,
     [](const std::string& p, const std::string&, kvtest::TempDir&) {
         EXPECT_EQ(::chown(p.c_str(), Nobody, Nobody), 0);
         return p;
     },
     "the file belongs to user 65534 (neither root nor the user running the program)"},
    {"FolderOfAnotherUser", true,
     [](const std::string& p, const std::string& f, kvtest::TempDir&) {
         EXPECT_EQ(::chown(f.c_str(), Nobody, Nobody), 0);
         return p;
     },
     "its folder F belongs to user 65534 (neither root nor the user running the program)"},
    {"LinkIntoAWorldWritableFolder", false,
     [](const std::string& p, const std::string& f, kvtest::TempDir& elsewhere) {
         // The link lies in a safe folder; the file it leads to does not.
         fs::rename(p, elsewhere.File("real.so"));
         fs::permissions(elsewhere.Path(), fs::perms::others_write, fs::perm_options::add);
         fs::create_symlink(elsewhere.File("real.so"), f + "/link.so");
         return f + "/link.so";
     },
     "its folder E is world-writable"},
    {"BareName", false,
     [](const std::string&, const std::string&, kvtest::TempDir&) {
         return std::string("m.so"); // the loader's search path, or the working folder
     },
     "not an absolute file name"},
};

class UnsafeModule : public ModuleLoad, public testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeModule, IsRefusedWithoutRunningAnyOfItsCode) {
    if (GetParam().needsRoot && ::geteuid() != 0) GTEST_SKIP() << "giving a file away takes root";
    kvtest::TempDir elsewhere;
    const std::string path = Install();
    const std::string folder = modules_.Path().string();
    // The working folder holds the module too, for the bare name.
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    const std::string name = GetParam().prepare(path, folder, elsewhere);
    TLoadedModule loaded = TModule::Load(name, "LibFreeImage");
    fs::current_path(previous);

    EXPECT_EQ(loaded.Module, nullptr);
    EXPECT_EQ(loaded.Refusal, TModuleRefusal::Unsafe);
    std::string why = loaded.Why;
    for (const auto& [real, shown] : {std::pair{folder, "F"}, {elsewhere.Path().string(), "E"}})
        if (const size_t at = why.find(real); at != std::string::npos)
            why.replace(at, real.size(), shown);
    EXPECT_EQ(why, GetParam().why);
    EXPECT_FALSE(Ran()) << "the module's constructor ran";
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsafeModule, testing::ValuesIn(unsafeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleLoad, FilesThatAreNoSuchModuleAreRefusedWithoutLoading) {
    const std::string path = Install();
    struct Case {
        std::string name;
        const char* requiredExport;
        const char* why;
    };
    ASSERT_EQ(::mkfifo(modules_.File("fifo.so").c_str(), 0644), 0);
    kvtest::WriteFileBytes(modules_.File("text.so"), {'n', 'o', 't', ' ', 'e', 'l', 'f'});
    const Case cases[] = {
        {"/no/such/library.so", nullptr, "cannot be opened: No such file or directory"},
        {modules_.File("text.so"), nullptr, "not an ELF file"},
        {modules_.File("fifo.so"), nullptr, "not a regular file"}, // and no hang
        {modules_.Path().string(), nullptr, "not a regular file"},
        {path, "DSM_Entry", "it does not export DSM_Entry"},
    };
    for (const Case& c : cases) {
        TLoadedModule loaded = TModule::Load(c.name, c.requiredExport);
        EXPECT_EQ(loaded.Module, nullptr) << c.name;
        EXPECT_EQ(loaded.Refusal, TModuleRefusal::NotAModule) << c.name;
        EXPECT_EQ(loaded.Why, c.why) << c.name;
    }
    EXPECT_FALSE(Ran()) << "the module without DSM_Entry was loaded";
}

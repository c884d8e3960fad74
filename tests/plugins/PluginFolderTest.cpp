// The program's start-up scan, run as a user runs it: a copy of korvalet in a
// folder of the test's own, with whatever modules lie beside it.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int status;
    std::string out, err;
};

class ProgramFolder {
public:
    ProgramFolder() { fs::copy_file(KORVALET_BINARY, dir_.File("korvalet")); }
    void Put(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_.File(name), std::ios::binary) << bytes;
    }
    void PutJpeg2000(const std::string& name = "JasPerLib.so") {
        fs::copy_file(JASPERLIB_MODULE, dir_.File(name));
    }
    // One of the test modules (tests/imagelib/modules), under the name given.
    void PutTestModule(const std::string& module, const std::string& as) {
        fs::copy_file(std::string(KV_TEST_MODULES) + "/" + module + ".so", dir_.File(as));
    }
    std::string File(const std::string& name) const { return dir_.File(name); }
    ProgramRun Run(const std::string& args) const {
        int status = -1;
        const std::string err = dir_.File("stderr.txt");
        std::string out = kvtest::RunCommand(
            "'" + dir_.File("korvalet") + "' " + args + " 2>'" + err + "'", &status);
        const auto bytes = kvtest::ReadFileBytes(err);
        return {status, std::move(out), std::string(bytes.begin(), bytes.end())};
    }

private:
    kvtest::TempDir dir_;
};

size_t Lines(const std::string& text) {
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

std::string Text(const std::string& file) {
    const auto bytes = kvtest::ReadFileBytes(file);
    return {bytes.begin(), bytes.end()};
}

// Modules that mark their loading write into this folder while it lives.
class LoadMarks {
public:
    LoadMarks() { setenv("KVT_LOADED_MARKS", dir_.Path().c_str(), 1); }
    ~LoadMarks() { unsetenv("KVT_LOADED_MARKS"); }
    bool Ran(const std::string& module) const { return fs::exists(dir_.File(module)); }

private:
    kvtest::TempDir dir_;
};

// The uid of the user "nobody": someone who is neither root nor the tests.
constexpr uid_t Nobody = 65534;

const std::string OnePixelPpm("P6\n1 1\n255\n\x10\x20\x30", 14);

} // namespace

TEST(PluginFolder, WithoutModulesTheSaveDialogHasElevenEntries) {
    ProgramFolder folder;
    const ProgramRun run = folder.Run("--list-formats");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Lines(run.out), 11u) << run.out;
    EXPECT_EQ(run.out.find("JPEG 2000"), std::string::npos);
    EXPECT_EQ(run.err, "");
}

TEST(PluginFolder, TheJpeg2000ModuleBesideTheProgramAddsOneEntry) {
    ProgramFolder folder;
    folder.PutJpeg2000();
    const ProgramRun run = folder.Run("--list-formats");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Lines(run.out), 12u) << run.out;
    EXPECT_NE(run.out.find("2\tJPEG 2000 (*.jp2,*.j2k)|*.jp2;*.j2k\n"), std::string::npos);
}

TEST(PluginFolder, FilesThatAreNoModulesAreSkippedSilently) {
    ProgramFolder folder;
    folder.Put("x.so", "this is not a shared object\n");
    folder.Put("empty.so", "");
    folder.Put("elf.so", std::string("\x7f"
                                     "ELF",
                                     4));
    const ProgramRun run = folder.Run("--list-formats");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Lines(run.out), 11u) << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(PluginFolder, AModuleOthersMayWriteIsSkippedWithAWarning) {
    ProgramFolder folder;
    folder.PutJpeg2000();
    fs::permissions(folder.File("JasPerLib.so"), fs::perms::others_write, fs::perm_options::add);
    const ProgramRun run = folder.Run("--list-formats");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Lines(run.out), 11u) << run.out;
    EXPECT_EQ(run.err, "korvalet: plug-in " + folder.File("JasPerLib.so") +
                           " skipped: the file is world-writable\n");

    // Converting still works for the built-in formats, and reports the plug-in
    // format as unknown instead of loading the module.
    folder.Put("in.ppm", std::string("P6\n1 1\n255\n\x10\x20\x30", 14));
    EXPECT_EQ(
        folder.Run("--convert '" + folder.File("in.ppm") + "' '" + folder.File("out.bmp") + "'")
            .status,
        0);
    const ProgramRun jp2 =
        folder.Run("--convert '" + folder.File("in.ppm") + "' '" + folder.File("out.jp2") + "'");
    EXPECT_EQ(jp2.status, 2);
    EXPECT_NE(jp2.err.find("Unsupported file format: JP2"), std::string::npos) << jp2.err;
}

// Every module the program loads follows one rule. Each case puts a module
// that marks its loading where the program looks for one kind of module,
// makes it one that someone else could have written, and runs the command
// that loads that kind: the mark must not appear, and the message says why.
struct UnsafePlacement {
    const char* name;
    const char* module; // marks under this name
    const char* as;     // its name beside the program
    const char* args;   // the command that loads it
    bool givenAway;     // owned by nobody (else world-writable)
    int status;
    const char* message; // in stderr, after the folder
};

const UnsafePlacement unsafePlacements[] = {
    {"WorldWritableManager", "marks_manager", "twain_32.so", "--scan '{out}'", false, 1,
     "Error to load TWAIN_32.DLL: the scanner manager {dir}/twain_32.so skipped: the file is "
     "world-writable"},
    {"ManagerOfAnotherUser", "marks_manager", "twain_32.so", "--scan '{out}'", true, 1,
     "Error to load TWAIN_32.DLL: the scanner manager {dir}/twain_32.so skipped: the file "
     "belongs to user 65534"},
    {"WorldWritablePlugin", "marks_plugin", "marks.so", "--list-formats", false, 0,
     "korvalet: plug-in {dir}/marks.so skipped: the file is world-writable"},
    {"PluginOfAnotherUser", "marks_plugin", "marks.so", "--list-formats", true, 0,
     "korvalet: plug-in {dir}/marks.so skipped: the file belongs to user 65534"},
    {"WorldWritableWindowModule", "marks_desktop", "korvalet-desktop.so.1", "", false, 1,
     "{dir}/korvalet-desktop.so.1: the file is world-writable"},
    {"WindowModuleOfAnotherUser", "marks_desktop", "korvalet-desktop.so.1", "", true, 1,
     "{dir}/korvalet-desktop.so.1: the file belongs to user 65534"},
};

class UnsafeModuleBesideTheProgram : public testing::TestWithParam<UnsafePlacement> {
protected:
    static std::string Fill(std::string text, const ProgramFolder& folder) {
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{
                  "{dir}", fs::path(folder.File("x")).parent_path().string()},
              {"{out}", folder.File("out.png")}})
            for (size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), value);
        return text;
    }
};

TEST_P(UnsafeModuleBesideTheProgram, IsNeverLoaded) {
    const UnsafePlacement& c = GetParam();
    if (c.givenAway && ::geteuid() != 0) GTEST_SKIP() << "giving a file away takes root";
    LoadMarks marks;
    ProgramFolder folder;
    folder.PutTestModule(c.module, c.as);

    // The same module, left as it is, is loaded: the mark is what shows it.
    folder.Run(Fill(c.args, folder));
    ASSERT_TRUE(marks.Ran(c.module)) << "the module is not loaded even when safe";
    fs::remove(fs::path(std::getenv("KVT_LOADED_MARKS")) / c.module);

    if (c.givenAway) {
        ASSERT_EQ(::chown(folder.File(c.as).c_str(), Nobody, Nobody), 0);
    } else {
        fs::permissions(folder.File(c.as), fs::perms::others_write, fs::perm_options::add);
    }
    const ProgramRun run = folder.Run(Fill(c.args, folder));
    EXPECT_FALSE(marks.Ran(c.module)) << "its code ran";
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(Fill(c.message, folder)), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Modules, UnsafeModuleBesideTheProgram, testing::ValuesIn(unsafePlacements),
                         [](const auto& info) { return std::string(info.param.name); });

// A module that fails on save, in any way, costs the user nothing: the old
// file stays byte for byte, nothing is left beside it, and the message names
// the file and the module.
struct HostileConvert {
    const char* name;
    const char* module;
    const char* ext;
    const char* message;
};

const HostileConvert hostileConverts[] = {
    {"WritesNothing", "writes_nothing", "wn",
     "Error writing image file: the module reported success but wrote nothing"},
    {"WritesAnEmptyFile", "writes_empty", "we",
     "Error writing image file: the module reported success but wrote nothing"},
    {"Crashes", "crashes", "cr", "Error writing image file: the module crashed with "},
};

class HostileModuleBesideTheProgram : public testing::TestWithParam<HostileConvert> {};

TEST_P(HostileModuleBesideTheProgram, LeavesTheOldFileAndNamesFileAndModule) {
    const HostileConvert& c = GetParam();
    ProgramFolder folder;
    folder.PutTestModule(c.module, std::string(c.module) + ".so");
    folder.Put("in.ppm", OnePixelPpm);
    kvtest::TempDir out;
    const std::string target = out.File(std::string("picture.") + c.ext);
    const std::string old = std::string("the old picture\n\0\x01", 18);
    std::ofstream(target, std::ios::binary) << old;

    const ProgramRun run = folder.Run("--convert '" + folder.File("in.ppm") + "' '" + target + "'");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" (writing \"" + target + "\" with the plug-in module \"" +
                           folder.File(std::string(c.module) + ".so") + "\")"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Text(target), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(out.Path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Saves, HostileModuleBesideTheProgram, testing::ValuesIn(hostileConverts),
                         [](const auto& info) { return std::string(info.param.name); });

// Every entry --list-formats shows is the one --filter-index writes, with
// modules whose filters could shift the entries: a description without a
// pattern (refused, with a warning naming the module), and a well-formed
// filter ending in "|" whose entry sorts last, just before the fixed entries.
struct AlignmentCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> modules; // test module, as
    size_t entries;
    const char* warning; // "{dir}" for the program's folder
};

const AlignmentCase alignmentCases[] = {
    {"MalformedFilterIsRefused",
     {{"JasPerLib", "JasPerLib.so"}, {"pattern_missing", "aardvark.so"}},
     12,
     "korvalet: plug-in {dir}/aardvark.so skipped: its save filter is malformed: entry 1 "
     "(\"Aardvark without a pattern\") has no pattern\n"},
    {"FilterEndingInABarSortsLast", {{"last_with_bar", "zz.so"}}, 12, ""},
};

class SaveDialogEntries : public testing::TestWithParam<AlignmentCase> {};

TEST_P(SaveDialogEntries, StayAlignedWithTheWriters) {
    const AlignmentCase& c = GetParam();
    ProgramFolder folder;
    for (const auto& [module, as] : c.modules) {
        if (std::string(module) == "JasPerLib")
            folder.PutJpeg2000(as);
        else
            folder.PutTestModule(module, as);
    }
    const ProgramRun list = folder.Run("--list-formats");
    EXPECT_EQ(list.status, 0);
    std::string warning = c.warning;
    if (const size_t at = warning.find("{dir}"); at != std::string::npos)
        warning.replace(at, 5, fs::path(folder.File("x")).parent_path().string());
    EXPECT_EQ(list.err, warning);
    ASSERT_EQ(Lines(list.out), c.entries) << list.out;
    EXPECT_EQ(list.out.find("Aardvark"), std::string::npos) << list.out;

    // Every line is "index<TAB>description|pattern", counted from 1.
    std::map<std::string, int> indexOf; // by the entry's first pattern
    std::istringstream lines(list.out);
    int expected = 1;
    for (std::string line; std::getline(lines, line); ++expected) {
        const size_t tab = line.find('\t'), bar = line.find('|');
        ASSERT_NE(tab, std::string::npos) << line;
        ASSERT_NE(bar, std::string::npos) << line;
        EXPECT_GT(bar, tab + 1) << "an entry without a description: " << line;
        EXPECT_EQ(std::stoi(line.substr(0, tab)), expected) << line;
        const std::string pattern =
            line.substr(bar + 1, line.find_first_of(";|", bar + 1) - bar - 1);
        EXPECT_EQ(pattern.rfind("*.", 0), 0u) << line;
        indexOf.emplace(pattern, expected);
    }
    folder.Put("in.ppm", OnePixelPpm);
    struct Written {
        const char* pattern; // the entry chosen
        const char* file;    // what it writes for the name "out"
        std::string magic;
    };
    const Written cases[] = {
        {"*.png", "out.png", "\x89PNG"}, {"*.bmp", "out.bmp", "BM"},
        {"*.pcx", "out.pcx", "\x0a"},    {"*.tif", "out.TIF", std::string("II*\0", 4)},
        {"*.gif", "out.gif", "GIF8"},    {"*.PDF", "out.pdf", "%PDF"},
    };
    for (const Written& w : cases) {
        ASSERT_EQ(indexOf.count(w.pattern), 1u) << w.pattern << "\n" << list.out;
        kvtest::TempDir out;
        const ProgramRun run =
            folder.Run("--convert '" + folder.File("in.ppm") + "' '" + out.File("out") +
                       "' --filter-index " + std::to_string(indexOf[w.pattern]));
        EXPECT_EQ(run.status, 0) << w.pattern << ": " << run.err;
        EXPECT_EQ(Text(out.File(w.file)).substr(0, w.magic.size()), w.magic) << w.pattern;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, SaveDialogEntries, testing::ValuesIn(alignmentCases),
                         [](const auto& info) { return std::string(info.param.name); });

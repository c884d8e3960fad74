// The program's start-up scan, run as a user runs it: a copy of korvalet in a
// folder of the test's own, with whatever modules lie beside it.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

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
    EXPECT_EQ(jp2.status, 1);
    EXPECT_NE(jp2.err.find("Unsupported file format: JP2"), std::string::npos) << jp2.err;
}

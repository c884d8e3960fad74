// Saving beside the target and renaming over it: the old file survives every
// failure, modes are those a user expects, and nothing is left behind.
#include "platform/core/FileReplacement.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Stream.h"
#include "support/ExceptionText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace plat;
namespace fs = std::filesystem;

namespace {

void WriteText(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

std::string ReadText(const std::string& name) {
    const auto bytes = kvtest::ReadFileBytes(name);
    return {bytes.begin(), bytes.end()};
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

mode_t ModeOf(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat(name.c_str(), &st), 0) << name;
    return st.st_mode & 07777;
}

// Sets the umask for one test and restores it.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

void WriteThrough(const TFileReplacement& output, const std::string& text) {
    TFileStream file(output.Path(), fmCreate, output.Name());
    file.WriteBuffer(text.data(), int32_t(text.size()));
}

} // namespace

TEST(FileReplacement, WritesANewFileBesideTheTargetAndRenamesItOverOnCommit) {
    kvtest::TempDir dir;
    const std::string target = dir.File("picture.png");
    WriteText(target, "old picture");
    {
        TFileReplacement output(target);
        EXPECT_FALSE(output.InPlace());
        const fs::path path(output.Path());
        EXPECT_EQ(path.parent_path(), dir.Path());
        EXPECT_EQ(path.extension(), ".png") << "plug-ins and writers see the target's extension";
        EXPECT_NE(output.Path(), target);
        WriteThrough(output, "new picture");
        EXPECT_EQ(ReadText(target), "old picture") << "untouched until committed";
        output.Commit();
    }
    EXPECT_EQ(ReadText(target), "new picture");
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"picture.png"});
}

TEST(FileReplacement, WithoutCommitTheOldFileStaysAndNothingIsLeft) {
    kvtest::TempDir dir;
    const std::string target = dir.File("picture.pcx");
    WriteText(target, "old picture");
    const std::string message = kvtest::MessageOf([&] {
        TFileReplacement output(target);
        WriteThrough(output, "half a pict");
        throw EInOutError("the writer failed half way");
    });
    EXPECT_EQ(message, "the writer failed half way");
    EXPECT_EQ(ReadText(target), "old picture");
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"picture.pcx"});

    // A new target that fails is not created at all.
    {
        TFileReplacement output(dir.File("new.gif"));
        WriteThrough(output, "partial");
    }
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"picture.pcx"});
}

TEST(FileReplacement, NamesAreExclusiveAndNotGuessable) {
    kvtest::TempDir dir;
    const std::string target = dir.File("a.tif");
    TFileReplacement first(target);
    TFileReplacement second(target);
    EXPECT_NE(first.Path(), second.Path());
    EXPECT_TRUE(fs::exists(first.Path()));
    EXPECT_TRUE(fs::exists(second.Path()));
}

// The mode a plain create gives (0666 less the umask) for a new file; a
// replaced file keeps its own, whatever the umask.
struct ModeCase {
    const char* name;
    mode_t umask;
    bool existing;
    mode_t oldMode;
    mode_t expected;
};

class FileReplacementMode : public testing::TestWithParam<ModeCase> {};

TEST_P(FileReplacementMode, IsWhatTheUserExpects) {
    const ModeCase& c = GetParam();
    kvtest::TempDir dir;
    const std::string target = dir.File("out.bmp");
    if (c.existing) {
        WriteText(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), c.oldMode), 0);
    }
    ScopedUmask mask(c.umask);
    EXPECT_EQ(NewFileMode(), 0666 & ~c.umask);
    TFileReplacement output(target);
    WriteThrough(output, "new");
    output.Commit();
    EXPECT_EQ(ModeOf(target), c.expected);
    EXPECT_EQ(ReadText(target), "new");
}

INSTANTIATE_TEST_SUITE_P(Cases, FileReplacementMode,
                         testing::Values(ModeCase{"NewUmask022", 022, false, 0, 0644},
                                         ModeCase{"NewUmask027", 027, false, 0, 0640},
                                         ModeCase{"NewUmask0", 0, false, 0, 0666},
                                         ModeCase{"Replaced0600Umask0", 0, true, 0600, 0600},
                                         ModeCase{"Replaced0664Umask077", 077, true, 0664, 0664},
                                         ModeCase{"Replaced0755Umask022", 022, true, 0755, 0755}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileReplacement, ALinkedTargetIsReplacedWhereItLies) {
    kvtest::TempDir dir;
    fs::create_directory(dir.Path() / "real");
    const std::string real = dir.File("real/picture.jpg");
    const std::string link = dir.File("link.jpg");
    WriteText(real, "old");
    fs::create_symlink(real, link);
    {
        TFileReplacement output(link);
        EXPECT_EQ(fs::path(output.Path()).parent_path(), dir.Path() / "real");
        WriteThrough(output, "new");
        output.Commit();
    }
    EXPECT_TRUE(fs::is_symlink(link)) << "the link is kept, not replaced by a file";
    EXPECT_EQ(ReadText(real), "new");
    EXPECT_EQ(Names(dir.Path() / "real"), std::set<std::string>{"picture.jpg"});
}

TEST(FileReplacement, DevicesAreWrittenInPlace) {
    TFileReplacement output("/dev/null");
    EXPECT_TRUE(output.InPlace());
    EXPECT_EQ(output.Path(), "/dev/null");
    WriteThrough(output, "into nothing");
    EXPECT_NO_THROW(output.Commit());
}

TEST(FileReplacement, AFullDeviceFailsNamingTheFileTheUserGave) {
    kvtest::TempDir dir;
    const std::string link = dir.File("out.png");
    fs::create_symlink("/dev/full", link);
    TFileReplacement output(link);
    EXPECT_TRUE(output.InPlace());
    EXPECT_EQ(kvtest::MessageOf([&] { WriteThrough(output, "anything"); }),
              "Cannot write file \"" + link + "\". No space left on device");
}

TEST(FileReplacement, AMissingFolderIsReportedByTheWritersOpenNamingTheTarget) {
    kvtest::TempDir dir;
    const std::string target = dir.File("no/such/folder/out.tif");
    TFileReplacement output(target);
    EXPECT_TRUE(output.InPlace());
    EXPECT_EQ(kvtest::MessageOf([&] { WriteThrough(output, "x"); }),
              "Cannot create file \"" + target + "\". No such file or directory");
}

// Root may write anything, so these rows run only as an ordinary user.
TEST(FileReplacement, AProtectedFileIsNotReplacedBehindItsBack) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes protected files anyway";
    kvtest::TempDir dir;
    const std::string target = dir.File("locked.png");
    WriteText(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    TFileReplacement output(target);
    EXPECT_TRUE(output.InPlace());
    EXPECT_EQ(kvtest::MessageOf([&] { WriteThrough(output, "new"); }),
              "Cannot create file \"" + target + "\". Permission denied");
    EXPECT_EQ(ReadText(target), "old");
}

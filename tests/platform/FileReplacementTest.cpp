// Saving beside the target and renaming over it: the old file survives every
// failure, modes are those a user expects, nothing is left behind, and links
// are followed only where the kernel would follow them.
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

// The temporary stream is flushed and closed at the end of the statement, before the file is read
// or replaced.
void WriteText(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

// Reads the whole file as a string of its bytes.
std::string ReadText(const std::string& name) {
    const auto bytes = kvtest::ReadFileBytes(name);
    return {bytes.begin(), bytes.end()};
}

// Lists only the folder's own entries, not those of its subfolders, so a leftover temporary name
// beside a target shows up here.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Uses stat, which follows links, and keeps the permission, set-id and sticky bits while dropping
// the file type.
mode_t ModeOf(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat(name.c_str(), &st), 0) << name;
    return st.st_mode & 07777;
}

// Sets the umask for one test and restores it.
class ScopedUmask {
public:
    // umask returns the mask it replaces, and the destructor puts that mask back.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

// Writes through an ordinary create at Path(), passing Name() along. The stream is closed when
// this returns, before any Commit. The error messages checked below name the target given to the
// constructor.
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
        // The target is an existing plain file, so the output goes to a separate new file at
        // another path.
        TFileReplacement output(target);
        EXPECT_FALSE(output.InPlace());
        EXPECT_NE(output.Path(), target);
        WriteThrough(output, "new picture");
        EXPECT_EQ(ReadText(output.Path()), "new picture");
        EXPECT_EQ(ReadText(target), "old picture") << "untouched until committed";
        // Nameless until complete: a process killed now leaves nothing.
        EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"picture.png"});
        // Commit puts the new file in place of the target, and only the target's name is left in
        // the folder.
        output.Commit();
    }
    EXPECT_EQ(ReadText(target), "new picture");
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"picture.png"});
}

TEST(FileReplacement, WithoutCommitTheOldFileStaysAndNothingIsLeft) {
    kvtest::TempDir dir;
    const std::string target = dir.File("picture.pcx");
    WriteText(target, "old picture");
    // MessageOf runs the lambda and returns the message of what it throws, or "(no exception)".
    // The replacement is destroyed during unwinding, without Commit.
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
        // Leaving the scope without Commit drops the new file, so the new target never appears.
        TFileReplacement output(dir.File("new.gif"));
        WriteThrough(output, "partial");
    }
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"picture.pcx"});
}

TEST(FileReplacement, NamesAreExclusiveAndNotGuessable) {
    kvtest::TempDir dir;
    const std::string target = dir.File("a.tif");
    // Two replacements of one target at the same time must get different paths, and both must
    // exist side by side.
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
    // NewFileMode is 0666 less the umask: 022 gives 0644 and 027 gives 0640.
    EXPECT_EQ(NewFileMode(), 0666 & ~c.umask);
    TFileReplacement output(target);
    WriteThrough(output, "new");
    output.Commit();
    // A new file gets NewFileMode. A replaced file keeps its old mode even when the umask would
    // remove bits, as 0664 does under 077.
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
    // The link is absolute and points into real/, a different folder from the link's own.
    fs::create_symlink(real, link);
    {
        TFileReplacement output(link);
        EXPECT_FALSE(output.InPlace());
        WriteThrough(output, "new");
        EXPECT_EQ(ReadText(real), "old");
        output.Commit();
    }
    // The new file is renamed over the real file in real/, so that folder holds no temporary name
    // afterwards.
    EXPECT_TRUE(fs::is_symlink(link)) << "the link is kept, not replaced by a file";
    EXPECT_EQ(ReadText(real), "new");
    EXPECT_EQ(Names(dir.Path() / "real"), std::set<std::string>{"picture.jpg"});
}

TEST(FileReplacement, DevicesAreWrittenInPlace) {
    // A device is written straight into, and Commit has nothing to move and must not throw.
    TFileReplacement output("/dev/null");
    EXPECT_TRUE(output.InPlace());
    EXPECT_EQ(output.Path(), "/dev/null");
    WriteThrough(output, "into nothing");
    EXPECT_NO_THROW(output.Commit());
}

TEST(FileReplacement, AFullDeviceFailsNamingTheFileTheUserGave) {
    kvtest::TempDir dir;
    const std::string link = dir.File("out.png");
    // The link leads to a device, so the replacement is in place, and the failing write reports
    // the link's name rather than the device's.
    fs::create_symlink("/dev/full", link);
    TFileReplacement output(link);
    EXPECT_TRUE(output.InPlace());
    EXPECT_EQ(kvtest::MessageOf([&] { WriteThrough(output, "anything"); }),
              "Cannot write file \"" + link + "\". No space left on device");
}

TEST(FileReplacement, AMissingFolderIsReportedByTheWritersOpenNamingTheTarget) {
    kvtest::TempDir dir;
    const std::string target = dir.File("no/such/folder/out.tif");
    // The folder is missing, so InPlace is true, and the error comes from the writer's own create.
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
    // The read-only target is not renamed over. The replacement stays in place, the create fails
    // and the old contents remain.
    TFileReplacement output(target);
    EXPECT_TRUE(output.InPlace());
    EXPECT_EQ(kvtest::MessageOf([&] { WriteThrough(output, "new"); }),
              "Cannot create file \"" + target + "\". Permission denied");
    EXPECT_EQ(ReadText(target), "old");
}

// The nameless new file gets a name only for the rename, and none is left
// beside the target afterwards.
TEST(FileReplacement, ACommittedReplacementKeepsNoSecondName) {
    kvtest::TempDir dir;
    const std::string target = dir.File("picture.tif");
    WriteText(target, "old");
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    {
        TFileReplacement output(target);
        WriteThrough(output, "new");
        output.Commit();
    }
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    // A new inode shows the file was replaced by a rename, not written over, and a link count of 1
    // shows that no other name still points at it.
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not overwritten";
    EXPECT_EQ(after.st_nlink, 1u) << "the temporary name is gone";
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"picture.tif"});
}

// Whatever the target's name looks like, the new file gets a name of its own
// for the rename and leaves none behind.
TEST(FileReplacement, NamesWithoutAnExtensionOrWithSeveralAreReplaced) {
    kvtest::TempDir dir;
    fs::create_directory(dir.Path() / "pictures.d");
    // A name with no extension, a leading dot, two extensions, one inside a dotted folder, and one
    // with a trailing dot each get a temporary name that the rename removes.
    for (const char* name : {"picture", ".hidden", "archive.tar.gz", "pictures.d/noext", "a."}) {
        const std::string target = dir.File(name);
        WriteText(target, "old");
        TFileReplacement output(target);
        WriteThrough(output, "new");
        output.Commit();
        EXPECT_EQ(ReadText(target), "new") << name;
    }
    EXPECT_EQ(Names(dir.Path()),
              (std::set<std::string>{"picture", ".hidden", "archive.tar.gz", "pictures.d", "a."}));
    EXPECT_EQ(Names(dir.Path() / "pictures.d"), std::set<std::string>{"noext"});
}

// ---- links in shared folders

// Who owns the link and the folder it lies in, and what the folder allows.
struct LinkCase {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner; // kOther or the user
    uid_t linkOwner;
    bool followed;
};

// kOther is an account other than the test's, and every LinkCase owner is one of the two.
constexpr uid_t kUser = 0;      // the tests set ownership, so they run as root
constexpr uid_t kOther = 65534; // nobody

class FileReplacementLink : public testing::TestWithParam<LinkCase> {};

TEST_P(FileReplacementLink, IsFollowedOnlyWhereTheKernelWouldFollowIt) {
    const LinkCase& c = GetParam();
    // Skipped unless run as uid 0.
    if (::geteuid() != kUser) GTEST_SKIP() << "needs root to give a link to another user";
    kvtest::TempDir dir;
    const fs::path folder = dir.Path() / "folder";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    // The folder's owner and mode come from the row. lchown then gives the link itself, not what
    // it points at, to the row's owner.
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    // The user's precious file, which the link points at.
    const std::string victim = dir.File("precious.png");
    WriteText(victim, "precious");
    const std::string link = (folder / "shot.png").string();
    fs::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

    // MessageOf catches a failure from the constructor, the write or Commit alike.
    const std::string message = kvtest::MessageOf([&] {
        TFileReplacement output(link);
        WriteThrough(output, "new");
        output.Commit();
    });
    EXPECT_TRUE(fs::is_symlink(link)) << "the link itself stays";
    if (c.followed) {
        EXPECT_EQ(message, "(no exception)");
        EXPECT_EQ(ReadText(victim), "new");
    } else {
        // When refused, the message names the link both as the file and as the link not followed,
        // and the file it points at keeps its contents.
        EXPECT_EQ(message, "Cannot create file \"" + link + "\". The symbolic link \"" + link +
                               "\" belongs to another user in a shared folder and is not followed");
        EXPECT_EQ(ReadText(victim), "precious");
    }
    // Whichever way it goes, no temporary file is left in the folder.
    EXPECT_EQ(Names(folder), std::set<std::string>{"shot.png"});
}

// A link is refused only when its folder is sticky and world-writable and the link belongs to
// neither the folder's owner nor the user. The 01775 and 0777 rows show that lacking either bit
// allows the link to be followed.
INSTANTIATE_TEST_SUITE_P(Cases, FileReplacementLink,
                         testing::Values(
                             // /tmp and its kind: sticky and world-writable.
                             LinkCase{"SharedFolderOthersLink", 01777, kUser, kOther, false},
                             LinkCase{"SharedFolderOwnLink", 01777, kUser, kUser, true},
                             LinkCase{"SharedFolderOwnersLink", 01777, kOther, kOther, true},
                             LinkCase{"OthersSharedFolderOwnLink", 01777, kOther, kUser, true},
                             // Anywhere else every link is followed, as the kernel does.
                             LinkCase{"StickyGroupFolderOthersLink", 01775, kUser, kOther, true},
                             LinkCase{"WorldWritableNotStickyOthersLink", 0777, kUser, kOther,
                                      true},
                             LinkCase{"PrivateFolderOthersLink", 0755, kUser, kOther, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The user's own link, outside the shared folder, leads to a link another user planted inside it.
TEST(FileReplacement, APlantedLinkFurtherAlongTheChainIsNamed) {
    if (::geteuid() != kUser) GTEST_SKIP() << "needs root to give a link to another user";
    kvtest::TempDir dir;
    const fs::path shared = dir.Path() / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string victim = dir.File("precious.png");
    WriteText(victim, "precious");
    const std::string planted = (shared / "planted.png").string();
    fs::create_symlink(victim, planted);
    ASSERT_EQ(::lchown(planted.c_str(), kOther, kOther), 0);
    const std::string own = dir.File("mine.png"); // the user's own link, to the planted one
    fs::create_symlink(planted, own);

    // The constructor itself refuses, before anything is written. The message names the target the
    // user gave, and the planted link as the one not followed.
    EXPECT_EQ(kvtest::MessageOf([&] { TFileReplacement output(own); }),
              "Cannot create file \"" + own + "\". The symbolic link \"" + planted +
                  "\" belongs to another user in a shared folder and is not followed");
    EXPECT_EQ(ReadText(victim), "precious");
}

TEST(FileReplacement, ARelativeLinkLeadsFromItsOwnFolder) {
    kvtest::TempDir dir;
    fs::create_directory(dir.Path() / "a");
    fs::create_directory(dir.Path() / "b");
    WriteText(dir.File("b/real.gif"), "old");
    // The link's relative target is resolved from folder a, so it reaches b/real.gif.
    fs::create_symlink("../b/real.gif", dir.Path() / "a" / "link.gif");
    {
        TFileReplacement output(dir.File("a/link.gif"));
        WriteThrough(output, "new");
        output.Commit();
    }
    EXPECT_EQ(ReadText(dir.File("b/real.gif")), "new");
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "a" / "link.gif"));
}

TEST(FileReplacement, ALinkLoopIsReportedByTheWritersOpen) {
    kvtest::TempDir dir;
    const std::string link = dir.File("loop.png");
    // A link pointing at itself never resolves: the replacement stays in place, the create reports
    // the loop, and the link is kept.
    fs::create_symlink("loop.png", link);
    TFileReplacement output(link);
    EXPECT_TRUE(output.InPlace());
    EXPECT_EQ(kvtest::MessageOf([&] { WriteThrough(output, "x"); }),
              "Cannot create file \"" + link + "\". Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(link));
}

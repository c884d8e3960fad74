// Files, temporary files, streams, modules and operating-system errors.
#include "TestSupport.h"
#include "support/ExceptionText.h"
#include "support/ParamName.h"
#include "support/TempDir.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/Stream.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace plat;

namespace {

// One ChangeFileExt row: the name, the extension put in its place (an empty one drops the old one)
// and the required result.
struct ExtCase {
    const char* name;
    const char* ext;
    const char* expected;
};
void PrintTo(const ExtCase& c, std::ostream* os) {
    *os << c.name << " + " << c.ext;
}

class ChangeExt : public testing::TestWithParam<ExtCase> {};

// "dir.x/picture" gets ".tif" appended because its only dot is in a folder name; "name." loses its
// trailing dot, giving "name.gif".
TEST_P(ChangeExt, ReplacesFromTheLastDotOfTheLastComponent) {
    EXPECT_EQ(ChangeFileExt(GetParam().name, GetParam().ext), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeExt,
                         testing::Values(ExtCase{"picture.png", ".bmp", "picture.bmp"},
                                         ExtCase{"picture", ".bmp", "picture.bmp"},
                                         ExtCase{"a.b.c", ".d", "a.b.d"},
                                         ExtCase{"dir.x/picture", ".tif", "dir.x/picture.tif"},
                                         ExtCase{"dir.x/pic.jpg", "", "dir.x/pic"},
                                         ExtCase{"/tmp/TIFFRead.dll", ".so", "/tmp/TIFFRead.so"},
                                         ExtCase{"name.", ".gif", "name.gif"}),
                         kvtest::PrintedName());

// FileExists holds only for regular files, FindFiles returns bare names sorted and without
// directories, and a missing folder gives an empty list, not an error.
TEST(Files, ExistsDeleteFindAndTheProgramsFolder) {
    kvtest::TempDir folder;
    const std::string a = folder.File("a.so"), b = folder.File("b.so"), c = folder.File("c.txt");
    for (const auto& name : {b, a, c})
        kvtest::WriteFileBytes(name, {1});
    // A directory that matches *.so, which both calls below must ignore.
    std::filesystem::create_directory(folder.File("dir.so"));
    EXPECT_TRUE(FileExists(a));
    EXPECT_FALSE(FileExists(folder.File("dir.so")));
    EXPECT_EQ(FindFiles(folder.Path().string(), "*.so"),
              (std::vector<std::string>{"a.so", "b.so"}));
    EXPECT_TRUE(DeleteFile(a));
    EXPECT_FALSE(FileExists(a));
    // Deleting again finds nothing and returns false.
    EXPECT_FALSE(DeleteFile(a));
    EXPECT_TRUE(FindFiles(folder.File("missing"), "*").empty());

    // The directory ends in a separator, so a file name appends directly.
    const std::string dir = ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(FileExists(dir + "test_platform"));
}

TEST(TempFiles, UniqueExclusiveAndPrivate) {
    kvtest::TempDir folder;
    // Copied because setenv may overwrite what getenv returned; the old value, or its absence, is
    // restored at the end.
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", folder.Path().c_str(), 1);
    EXPECT_EQ(TempDirectory(), folder.Path().string() + "/");
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        const std::string name = CreateTempFile(".PNG");
        // rfind at position 0 is a starts-with check.
        EXPECT_EQ(name.rfind(folder.Path().string() + "/", 0), 0u);
        EXPECT_EQ(name.substr(name.size() - 4), ".PNG");
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        // 0600: read and write for the owner only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 50u);
    ::setenv("TMPDIR", folder.File("no-such-folder").c_str(), 1);
    EXPECT_THROW(CreateTempFile(".x"), EOSError);
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// Opening for a rewrite empties the file as O_TRUNC does, but leaves an empty
// one untouched (its time stays: nothing truncated it).
TEST(Files, OpenEmptiedTruncatesOnlyWhatHasBytes) {
    kvtest::TempDir folder;
    const std::string full = folder.File("full"), empty = folder.File("empty"),
                      fresh = folder.File("fresh");
    kvtest::WriteFileBytes(full, {1, 2, 3, 4, 5});
    kvtest::WriteFileBytes(empty, {});
    // Both times are set to one past second; a truncation that touches the file moves the
    // modification time off it.
    const timespec past[2] = {{946684800, 0}, {946684800, 0}};
    for (const auto& name : {full, empty})
        ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), past, 0), 0);

    struct Case {
        std::string name;
        bool keepsTime;
    };
    // fresh does not exist yet, so it is created and skips the inode and time checks.
    for (const Case& c : {Case{full, false}, Case{empty, true}, Case{fresh, false}}) {
        SCOPED_TRACE(c.name);
        struct stat before {};
        const bool existed = ::stat(c.name.c_str(), &before) == 0;
        const int fd = OpenEmptied(c.name, O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        struct stat opened {};
        ASSERT_EQ(::fstat(fd, &opened), 0);
        EXPECT_EQ(opened.st_size, 0);
        if (existed) {
            // Same inode: the file is emptied in place, not replaced.
            EXPECT_EQ(opened.st_ino, before.st_ino);
            EXPECT_EQ(opened.st_mtim.tv_sec == past[1].tv_sec, c.keepsTime);
        }
        ASSERT_EQ(::write(fd, "ab", 2), 2);
        ::close(fd);
        EXPECT_EQ(kvtest::ReadFileBytes(c.name), (std::vector<uint8_t>{'a', 'b'}));
    }

    const int devNull = OpenEmptied("/dev/null", O_WRONLY, 0600);
    EXPECT_GE(devNull, 0);
    ::close(devNull);
    // Cleared so the EISDIR checked next can only come from this call.
    errno = 0;
    EXPECT_EQ(OpenEmptied(folder.Path().string(), O_WRONLY, 0600), -1);
    EXPECT_EQ(errno, EISDIR);
}

// The raised message is "System Error.  Code: N." with two spaces, then a newline and the system
// text.
TEST(OSErrors, MessagesCarryTheSystemText) {
    EXPECT_EQ(SysErrorMessage(ENOENT), "No such file or directory");
    EXPECT_EQ(kvtest::MessageOf<EOSError>([&] { RaiseLastOSError(EACCES); }),
              "System Error.  Code: 13.\nPermission denied");
}

TEST(FileStreams, CreateWriteReadSeekAndSize) {
    kvtest::TempDir folder;
    const std::string name = folder.File("s.bin");
    {
        TFileStream s(name, fmCreate);
        s.WriteBuffer("hello world", 11);
        EXPECT_EQ(s.Size(), 11);
        EXPECT_EQ(s.Position(), 11);
        // Cuts "hello world" to "hello", which the reads below see.
        s.SetSize(5);
        EXPECT_EQ(s.Size(), 5);
    }
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    // 0022 masks the group and others write bits.
    EXPECT_EQ(st.st_mode & 0022, 0u) << "not writable by others";
    TFileStream s(name, fmOpenRead);
    char buffer[8] = {};
    s.ReadBuffer(buffer, 5);
    EXPECT_STREQ(buffer, "hello");
    // ReadBuffer needs the full count, so one byte at the end throws; Read below returns a short
    // count instead.
    EXPECT_EQ(kvtest::MessageOf<EReadError>([&] { s.ReadBuffer(buffer, 1); }), "Stream read error");
    // 5 bytes, 2 back from the end: position 3.
    EXPECT_EQ(s.Seek(-2, soEnd), 3);
    EXPECT_EQ(s.Read(buffer, 8), 2);
    // fmCreate truncates even while another stream has the file open.
    TFileStream again(name, fmCreate);
    EXPECT_EQ(again.Size(), 0) << "created anew: truncated";
}

TEST(FileStreams, ErrorsNameTheFileAndTheReason) {
    kvtest::TempDir folder;
    const std::string missing = folder.File("missing/x.bmp");
    EXPECT_EQ(kvtest::MessageOf<EFCreateError>([&] { TFileStream s(missing, fmCreate); }),
              "Cannot create file \"" + missing + "\". No such file or directory");
    EXPECT_EQ(kvtest::MessageOf<EFOpenError>([&] { TFileStream s(missing, fmOpenRead); }),
              "Cannot open file \"" + missing + "\". No such file or directory");
}

TEST(MemoryStreams, GrowSeekAndCopy) {
    TMemoryStream m;
    m.WriteBuffer("abc", 3);
    // The write at 5 fills bytes 3 and 4 with zeros and makes the size 6.
    m.Seek(5, soBeginning);
    m.WriteBuffer("z", 1);
    EXPECT_EQ(m.Bytes(), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 'z'}));
    EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);
    m.SetPosition(1);
    char two[2];
    EXPECT_EQ(m.Read(two, 2), 2);
    EXPECT_EQ(two[1], 'c');
    // Shrinking below position 3 pulls the position back to the new end, 2, so Read gets nothing.
    m.SetSize(2);
    EXPECT_EQ(m.Position(), 2);
    EXPECT_EQ(m.Read(two, 2), 0);

    TMemoryStream copy;
    m.SetPosition(1);
    // Count 0 copies the whole source from its start, ignoring position 1: 2 bytes.
    EXPECT_EQ(copy.CopyFrom(m, 0), 2) << "0: all of it from the start";
    EXPECT_EQ(copy.Bytes(), (std::vector<uint8_t>{'a', 'b'}));
    m.SetPosition(1);
    // 5 bytes asked from position 1 with 1 byte left.
    EXPECT_THROW(copy.CopyFrom(m, 5), EReadError);
}

} // namespace

// Nothing lost: the real program, failing to save in every format, keeps the
// file that was there, and an interrupted save leaves nothing behind; damaged
// or cut-short inputs are refused.
#include "support/ImageMagick.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Exit status and everything the program printed, kept together so a failing expectation can show
// the output beside the status.
struct ProgramRun {
    int status;
    std::string out;
};

// Runs a shell command line (the program is named by the caller), both
// output streams together.
ProgramRun Shell(const std::string& command) {
    // Starts at -1, so a run whose status is never filled in cannot pass for a success (0).
    int status = -1;
    // The appended " 2>&1" joins the error stream to the output, so a message is found by Contains
    // whichever stream the program wrote it to.
    std::string out = kvtest::RunCommand(command + " 2>&1", &status);
    return {status, out};
}

// Single quotes make a temporary path that holds spaces reach the program as one argument.
std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

std::string Program() {
    return KORVALET_BINARY;
}

// Gives the line "prefix program --convert 'in' 'out'options". The prefix comes first so that it
// can be shell words ("umask 027; "), an environment setting ("MALLOC_PERTURB_=85 ") or a command
// that runs the program (setpriv, prlimit). Options are glued on directly, so each must begin with
// a space, as the Formats entries do.
ProgramRun Convert(const std::string& in, const std::string& out, const std::string& options = "",
                   const std::string& prefix = "") {
    return Shell(prefix + Program() + " --convert " + Quote(in) + " " + Quote(out) + options);
}

// Pixels come from a seeded generator, so the same seed gives the same picture on every run. Noise
// also keeps any format from compressing it much, which the small-disk cases depend on.
QImage RandomImage(int w, int h, uint32_t seed) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(rng() & 255, rng() & 255, rng() & 255));
    return image;
}

// QImage picks the file's format from the name's extension, so "in.png" is written as PNG.
void Save(const QImage& image, const std::string& name) {
    ASSERT_TRUE(image.save(QString::fromStdString(name))) << name;
}

// Opening the ofstream truncates any file already there, so the name holds exactly these bytes
// afterwards.
void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The names directly inside folder, including hidden ones. Comparing the set before and after a
// save shows any temporary file left beside the target, whatever its name.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// R, G, B bytes of a file as ImageMagick decodes it.
std::string DecodeRGB(const std::string& file) {
    // Three bytes per pixel, so the size alone checks the dimensions. A 6 x 4 picture gives 72.
    const std::vector<uint8_t> rgb = kvtest::DecodeWithImageMagick(file);
    return {rgb.begin(), rgb.end()};
}

// ---- the table of failing saves

struct Format {
    // Used in test names and, through SaveCases and CaseName, in the order of Formats.
    const char* name;
    // The output name's extension, which the command line is given and nothing else, to choose the
    // format.
    const char* ext;
    // Extra command-line words, each with a leading space because Convert appends them directly.
    const char* options;
};

// SaveCases picks entries by position (2 Pcx, 3 Jpeg, 4 BetterJpeg, 5 Gif, 9 Wmf, 0 Png, 1 Mng),
// so inserting or reordering entries changes which format gets which oversize or pixel-format
// case.
const Format Formats[] = {
    {"Png", "png", ""},
    {"Mng", "mng", ""},
    {"Pcx", "pcx", ""},
    {"Jpeg", "jpg", ""},
    {"BetterJpeg", "jpg", " --jpeg-progressive"},
    {"Gif", "gif", ""},
    {"Tiff", "tif", ""},
    {"Pdf", "pdf", ""},
    {"Bmp", "bmp", ""},
    {"Wmf", "wmf", ""},
    {"Emf", "emf", ""},
};

// FullDisk writes into a 16k tmpfs. FullDevice points the target at /dev/full. LastByte lets every
// byte but the last be written. Oversized uses a picture 65536 pixels wide. UnsupportedPixelFormat
// asks for a pixel format the encoder refuses.
enum class Failure { FullDisk, FullDevice, LastByte, Oversized, UnsupportedPixelFormat };

struct SaveCase {
    Format format;
    Failure failure;
    // Contains checks this text as a substring of the program's output; it is not compared to the
    // whole message.
    std::string expected; // part of the message; "" for the target's name
};

std::string CaseName(const testing::TestParamInfo<SaveCase>& info) {
    // Indexed by int(failure), so this list must keep the order of the Failure enumerators.
    static const char* const failures[] = {"FullDisk", "FullDevice", "WriteErrorOnLastByte",
                                           "Oversized", "UnsupportedPixelFormat"};
    return std::string(info.param.format.name) + "_" + failures[int(info.param.failure)];
}

// Gives 11 formats x 3 write failures, plus 5 oversize cases and 2 pixel-format cases: 40 cases.
std::vector<SaveCase> SaveCases() {
    std::vector<SaveCase> cases;
    for (const Format& f : Formats) {
        // A write to a full tmpfs and a write to /dev/full both fail with ENOSPC, whose system
        // text is this.
        cases.push_back({f, Failure::FullDisk, "No space left on device"});
        cases.push_back({f, Failure::FullDevice, "No space left on device"});
        // Going past RLIMIT_FSIZE with SIGXFSZ ignored makes write fail with EFBIG, "File too
        // large".
        cases.push_back({f, Failure::LastByte, "File too large"});
    }
    // The formats whose fields cannot hold a picture 65536 pixels wide.
    cases.push_back({Formats[2], Failure::Oversized, "PCX pictures are at most 65535 pixels wide"});
    // Jpeg and BetterJpeg go through the same JPEG encoder, so both report that encoder's limit.
    cases.push_back({Formats[3], Failure::Oversized, "Maximum supported image dimension is 65500"});
    cases.push_back({Formats[4], Failure::Oversized, "Maximum supported image dimension is 65500"});
    cases.push_back({Formats[5], Failure::Oversized, "GIF pictures are at most 65535 pixels wide"});
    // WMF's limit is 32767, so the 65536-pixel picture is over it too.
    cases.push_back({Formats[9], Failure::Oversized, "WMF pictures are at most 32767 pixels wide"});
    // PNG has no colour type for the library's 32-bit pictures.
    // The command line refuses these before it reads anything (status 2).
    cases.push_back({Formats[0], Failure::UnsupportedPixelFormat, "pf32bit cannot be stored"});
    cases.push_back({Formats[1], Failure::UnsupportedPixelFormat, "pf32bit cannot be stored"});
    return cases;
}

// A small tmpfs mounted for one test, unmounted afterwards.
class SmallDisk {
public:
    // Mounts only when running as root. A refused mount leaves mounted_ false, and the folder
    // stays an ordinary directory that callers must not rely on being small.
    SmallDisk(const fs::path& at, const char* size) : path_(at) {
        fs::create_directory(at);
        const std::string options = std::string("size=") + size + ",mode=0755";
        // The geteuid check comes first and short-circuits, so mount is never tried without root.
        mounted_ =
            ::geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    // MNT_DETACH unmounts even if something still has a file open there, so the folder is free
    // again before the surrounding TempDir removes it.
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

private:
    fs::path path_;
    bool mounted_ = false;
};

class FailingSave : public testing::TestWithParam<SaveCase> {};

// Each case writes an old file, makes the save fail, and then requires the status, the message,
// the old bytes and an unchanged folder listing.
TEST_P(FailingSave, KeepsTheOldFileAndLeavesNothingBehind) {
    const SaveCase& c = GetParam();
    kvtest::TempDir dir;
    const std::string input = dir.File("in.png");
    // Noise, so that no format compresses it into the small disk.
    Save(c.failure == Failure::Oversized  ? RandomImage(65536, 1, 7)
         : c.failure == Failure::FullDisk ? RandomImage(400, 400, 5)
                                          : RandomImage(256, 256, 5),
         input);

    // Only this subfolder is compared by Names, so the input and the probe made beside it are not
    // counted.
    fs::path folder = dir.Path() / "out";
    // Declared after dir, so it is destroyed first: the tmpfs is unmounted before TempDir deletes
    // the tree it sits in.
    std::unique_ptr<SmallDisk> disk;
    if (c.failure == Failure::FullDisk) {
        disk = std::make_unique<SmallDisk>(folder, "16k");
        if (!disk->Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
    } else {
        fs::create_directory(folder);
    }
    const std::string target = (folder / (std::string("picture.") + c.format.ext)).string();
    const std::vector<uint8_t> old = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e', '\n'};
    std::string options = c.format.options;
    std::string prefix;

    // Every branch except FullDevice puts the same nine old bytes at the target; the failure then
    // has to arise while the new file is produced.
    switch (c.failure) {
    case Failure::FullDisk:
    case Failure::Oversized:
        WriteBytes(target, old);
        break;
    case Failure::UnsupportedPixelFormat:
        WriteBytes(target, old);
        options += " --pixel-format pf32bit";
        break;
    case Failure::FullDevice:
        // A link rather than a file, so there are no old bytes to compare. The check afterwards is
        // that the link was not replaced by a regular file.
        fs::create_symlink("/dev/full", target);
        break;
    case Failure::LastByte: {
        // The size of the whole file, from a save that succeeds; then the
        // same save with the process's file size limit one byte short.
        const std::string probe = dir.File(std::string("probe.") + c.format.ext);
        const ProgramRun good = Convert(input, probe, options);
        ASSERT_EQ(good.status, 0) << good.out;
        const auto size = fs::file_size(probe);
        // The limit size - 1 must still leave room for a file at least as long as the old one.
        // Only the final byte of the new picture may be what fails.
        ASSERT_GT(size, old.size());
        WriteBytes(target, old);
        // The shell ignores SIGXFSZ, and an ignored signal stays ignored across exec, so going
        // over the limit makes write fail instead of killing the program. prlimit sets
        // RLIMIT_FSIZE for what it runs. A 1000-byte output gets a limit of 999.
        prefix = "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(size - 1) + " ";
        break;
    }
    }
    // Taken after the scene is set, so the old file or link is part of the expected listing.
    const std::set<std::string> before = Names(folder);

    const ProgramRun run = Convert(input, target, options, prefix);
    // 2 is the command line's refusal before reading anything. 1 is a failure while converting.
    EXPECT_EQ(run.status, c.failure == Failure::UnsupportedPixelFormat ? 2 : 1) << run.out;
    EXPECT_TRUE(Contains(run.out, c.expected)) << run.out;
    // Write failures must put the target's path in double quotes in the message. The oversize and
    // pixel-format refusals are not required to.
    if (c.failure == Failure::FullDisk || c.failure == Failure::FullDevice ||
        c.failure == Failure::LastByte) {
        EXPECT_TRUE(Contains(run.out, "\"" + target + "\"")) << "names the file: " << run.out;
    }
    // An instrumented build prints reports containing this word. Their absence shows the failure
    // path made no memory errors the sanitizer saw.
    EXPECT_FALSE(Contains(run.out, "Sanitizer")) << run.out;
    if (c.failure == Failure::FullDevice) {
        EXPECT_TRUE(fs::is_symlink(target));
    } else {
        EXPECT_EQ(kvtest::ReadFileBytes(target), old) << "the old file is byte-identical";
    }
    // The same names as before the save, so no temporary or partial file stays in the folder.
    EXPECT_EQ(Names(folder), before) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, FailingSave, testing::ValuesIn(SaveCases()), CaseName);

// The success side of the same road: a save replaces the old file completely.
class SucceedingSave : public testing::TestWithParam<Format> {};

// The old file is 100000 bytes, longer than any 33 x 17 picture. A save that wrote over it without
// cutting it would leave a tail of 'x' bytes and differ from fresh.
TEST_P(SucceedingSave, ReplacesTheOldFileWithTheSameBytesAsANewOne) {
    const Format& f = GetParam();
    kvtest::TempDir dir;
    const std::string input = dir.File("in.png");
    Save(RandomImage(33, 17, 9), input);
    const std::string fresh = dir.File(std::string("fresh.") + f.ext);
    const std::string target = dir.File(std::string("old.") + f.ext);
    WriteBytes(target, std::vector<uint8_t>(100000, 'x')); // longer than the picture
    // The same conversion to a name that did not exist, giving the bytes the target must end up
    // holding.
    ASSERT_EQ(Convert(input, fresh, f.options).status, 0);
    const ProgramRun run = Convert(input, target, f.options);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(kvtest::ReadFileBytes(target), kvtest::ReadFileBytes(fresh));
    // Exactly the three files, so neither conversion left a temporary file.
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"in.png", fs::path(fresh).filename(),
                                                        fs::path(target).filename()}));
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, SucceedingSave, testing::ValuesIn(Formats),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- converting a file onto itself

TEST(InPlaceConvert, AFailureLeavesTheInputIntactASuccessReplacesIt) {
    kvtest::TempDir dir;
    const std::string picture = dir.File("x.png");
    const QImage image = RandomImage(40, 30, 11);
    Save(image, picture);
    const auto original = kvtest::ReadFileBytes(picture);

    // PNG cannot store pf32bit, so this is refused with status 2 before the input is read. The
    // input, which is also the output, must stay byte for byte as Qt wrote it.
    const ProgramRun failed = Convert(picture, picture, " --pixel-format pf32bit");
    EXPECT_EQ(failed.status, 2);
    EXPECT_TRUE(Contains(failed.out, "pf32bit cannot be stored")) << failed.out;
    EXPECT_EQ(kvtest::ReadFileBytes(picture), original);
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"x.png"});

    // Without options the conversion succeeds and replaces the file it read. It must have finished
    // reading the input before the output takes its name.
    const ProgramRun done = Convert(picture, picture);
    ASSERT_EQ(done.status, 0) << done.out;
    // The program's PNG encoder writes other bytes than Qt's. Equal bytes would mean the file was
    // never replaced.
    EXPECT_NE(kvtest::ReadFileBytes(picture), original) << "written by our encoder now";
    const QImage back(QString::fromStdString(picture));
    // PNG is lossless, so the pixels read back must equal the picture that was saved.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image);
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"x.png"});
}

// ---- modes and owners

mode_t ModeOf(const std::string& name) {
    // Masking with 07777 keeps the permission bits and setuid, setgid and sticky, and drops the
    // file-type bits, so the result compares to plain octal modes.
    struct stat st {};
    EXPECT_EQ(::stat(name.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(SavedFileMode, ANewFileFollowsTheUmaskAReplacedOneKeepsItsMode) {
    kvtest::TempDir dir;
    const std::string input = dir.File("in.png");
    Save(RandomImage(5, 5, 1), input);
    for (const Format& f : Formats) {
        const std::string fresh = dir.File(std::string("new-") + f.name + "." + f.ext);
        // A new file follows the umask. With 0666 requested, 0666 & ~027 gives 0640.
        ASSERT_EQ(Convert(input, fresh, f.options, "umask 027; ").status, 0) << f.name;
        EXPECT_EQ(ModeOf(fresh), 0640u) << f.name;

        const std::string kept = dir.File(std::string("kept-") + f.name + "." + f.ext);
        WriteBytes(kept, {'o', 'l', 'd'});
        ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
        // umask 077 would give a new file 0600, so 0604 afterwards shows the replaced file kept
        // its earlier mode instead of being created fresh.
        ASSERT_EQ(Convert(input, kept, f.options, "umask 077; ").status, 0) << f.name;
        EXPECT_EQ(ModeOf(kept), 0604u) << f.name;
    }
}

// An ordinary user who may write a file but not create files in its folder
// still saves over it (in place, as before); one who may do neither, or who
// protected the file, gets the system's refusal naming the file. Needs root
// to set the scene.
TEST(SavedFileOwner, UsersRightsAreThoseOfAPlainSave) {
    // chown and setpriv both need root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    if (kvtest::RunCommand("command -v setpriv").empty()) GTEST_SKIP() << "no setpriv";
    kvtest::TempDir dir;
    // 0755: user 65534 may enter and read the folder but not create files in it.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string input = dir.File("in.png");
    Save(RandomImage(6, 4, 2), input);
    ASSERT_EQ(::chmod(input.c_str(), 0644), 0);
    // setpriv sets real and effective user and group to 65534 and drops supplementary groups, so
    // the program has only that user's rights.
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

    const std::string open = dir.File("theirs.bmp");
    WriteBytes(open, std::vector<uint8_t>(5000, 'x'));
    // The file belongs to 65534, who may write it but not create a file beside it in root's
    // folder.
    ASSERT_EQ(::chown(open.c_str(), 65534, 65534), 0);
    const auto permissions = fs::status(open).permissions();
    struct stat before {};
    ASSERT_EQ(::stat(open.c_str(), &before), 0);
    const ProgramRun run = Convert(input, open, "", asNobody);
    ASSERT_EQ(run.status, 0) << run.out;
    struct stat after {};
    ASSERT_EQ(::stat(open.c_str(), &after), 0);
    // An unchanged inode shows the file was overwritten in place. A new file could not have been
    // created in a folder this user cannot write.
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
    EXPECT_EQ(fs::status(open).permissions(), permissions);
    // 6 x 4 pixels x 3 bytes = 72, so the whole new picture is there.
    EXPECT_EQ(DecodeRGB(open).size(), 6u * 4u * 3u);
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"in.png", "theirs.bmp"}));

    // Root's file in root's folder: 65534 may neither write it nor create a replacement, so the
    // save must fail as a plain open for writing would.
    const std::string closed = dir.File("mine.bmp");
    WriteBytes(closed, {'o', 'l', 'd'});
    const ProgramRun refused = Convert(input, closed, "", asNobody);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.out, "\"" + closed + "\" - Permission denied")) << refused.out;
    EXPECT_EQ(kvtest::ReadFileBytes(closed), (std::vector<uint8_t>{'o', 'l', 'd'}));

    // In a folder of their own, a file they protected is not replaced either.
    const fs::path own = dir.Path() / "own";
    fs::create_directory(own);
    // In this folder 65534 could create a new file and rename it over the target. The 0444 mode is
    // all that stands in the way, and the save must respect it.
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    const std::string locked = (own / "locked.png").string();
    WriteBytes(locked, {'o', 'l', 'd'});
    ASSERT_EQ(::chown(locked.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    const ProgramRun protectedRun = Convert(input, locked, "", asNobody);
    EXPECT_EQ(protectedRun.status, 1);
    EXPECT_TRUE(Contains(protectedRun.out, "\"" + locked + "\" - Permission denied"))
        << protectedRun.out;
    EXPECT_EQ(kvtest::ReadFileBytes(locked), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // The refusal also leaves no file of the attempt in the folder.
    EXPECT_EQ(Names(own), std::set<std::string>{"locked.png"});

    // Root replacing another user's file leaves it theirs.
    const ProgramRun asRoot = Convert(input, open);
    ASSERT_EQ(asRoot.status, 0) << asRoot.out;
    struct stat replaced {};
    ASSERT_EQ(::stat(open.c_str(), &replaced), 0);
    EXPECT_NE(replaced.st_ino, before.st_ino) << "replaced, not written in place";
    // The new file gets the old file's owner and group rather than root's.
    EXPECT_EQ(replaced.st_uid, 65534u);
    EXPECT_EQ(replaced.st_gid, 65534u);
}

// ---- links in shared folders

// Another user's link in a sticky world-writable folder (/tmp) is what the
// kernel's protected_symlinks rule refuses to follow; the save refuses it too,
// naming it, whether or not the rule is switched on. The user's own link there
// still leads to the file it names.
TEST(SharedFolderLink, APlantedLinkIsRefusedTheUsersOwnIsFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a link as another user";
    kvtest::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string input = dir.File("in.png");
    Save(RandomImage(8, 6, 3), input);
    const fs::path shared = dir.Path() / "shared";
    fs::create_directory(shared);
    // 01777 makes the folder sticky and world-writable, as /tmp is.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string precious = dir.File("precious.bmp");
    const std::vector<uint8_t> old = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
    WriteBytes(precious, old);

    const std::string planted = (shared / "shot.bmp").string();
    fs::create_symlink(precious, planted);
    // lchown changes the link's own owner, not precious.bmp's. The link now belongs to 65534 while
    // root runs the save.
    ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
    // Run as root, who could follow any link, so only the program's own check on the link's owner
    // can refuse it.
    const ProgramRun refused = Convert(input, planted);
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_TRUE(
        Contains(refused.out, "The symbolic link \"" + planted + "\" belongs to another user"))
        << refused.out;
    // The file the link names is untouched and the link is still there.
    EXPECT_EQ(kvtest::ReadFileBytes(precious), old);
    EXPECT_TRUE(fs::is_symlink(planted));

    const std::string own = (shared / "mine.bmp").string();
    // Made by root, the user who saves, so this link is the user's own.
    fs::create_symlink(precious, own);
    const ProgramRun followed = Convert(input, own);
    ASSERT_EQ(followed.status, 0) << followed.out;
    EXPECT_TRUE(fs::is_symlink(own));
    // 8 x 6 x 3 = 144 bytes, so the picture went through the link into the file it names.
    EXPECT_EQ(DecodeRGB(precious).size(), 8u * 6u * 3u);
    // Both links remain links; no temporary file is left in the shared folder.
    EXPECT_EQ(Names(shared), (std::set<std::string>{"mine.bmp", "shot.bmp"}));
}

// ---- a folder that takes no new file

const char* const AsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// A user who may write a file but not create files in its folder: the save
// cannot make its new file beside the target, so the picture is made first
// and the target overwritten only once its new size is reserved.
struct OverwriteCase {
    Format format;
    // True puts the target on a 16k tmpfs, where reserving the new size fails. False uses an
    // ordinary folder, where the save succeeds.
    bool fullDisk;
};

class OverwritingSave : public testing::TestWithParam<OverwriteCase> {};

TEST_P(OverwritingSave, NeverCutsTheOldFile) {
    const OverwriteCase& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    if (kvtest::RunCommand("command -v setpriv").empty()) GTEST_SKIP() << "no setpriv";
    kvtest::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string input = dir.File("in.png");
    // 400 x 400 noise is 480000 bytes of colour, too much for 16k in any format, and less than the
    // 2000000-byte old file.
    Save(RandomImage(400, 400, 5), input); // noise: no format fits it into the small disk
    ASSERT_EQ(::chmod(input.c_str(), 0644), 0);

    const fs::path folder = dir.Path() / "out"; // root's, 0755
    std::unique_ptr<SmallDisk> disk;
    if (c.fullDisk) {
        disk = std::make_unique<SmallDisk>(folder, "16k");
        if (!disk->Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
    } else {
        fs::create_directory(folder);
    }
    // Set after the mount as well as after create_directory, so both kinds of folder end up root's
    // with 0755 and no create right for 65534.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const std::string target = (folder / (std::string("picture.") + c.format.ext)).string();
    // Longer than any of the pictures when the save succeeds, so that a
    // missing cut shows; a few bytes on the small disk.
    const std::vector<uint8_t> old =
        c.fullDisk ? std::vector<uint8_t>{'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e', '\n'}
                   : std::vector<uint8_t>(2000000, 'x');
    WriteBytes(target, old);
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    // 0604 lets the owner, 65534, write the file. The checks afterwards require this mode and
    // owner to be kept.
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);

    // As 65534, who may write the target but not create a file beside it.
    const ProgramRun run = Convert(input, target, c.format.options, AsNobody);
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    // These hold whatever the outcome: the same inode, owner and mode, and no second name in the
    // folder.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, overwritten";
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(Names(folder), std::set<std::string>{fs::path(target).filename()});
    if (c.fullDisk) {
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_TRUE(Contains(run.out, "\"" + target + "\"")) << "names the file: " << run.out;
        EXPECT_TRUE(Contains(run.out, "No space left on device")) << run.out;
        // Not one byte of the old file may be cut or overwritten when there is no room for the new
        // picture.
        EXPECT_EQ(kvtest::ReadFileBytes(target), old) << "the old file is byte-identical";
    } else {
        ASSERT_EQ(run.status, 0) << run.out;
        const std::string fresh = dir.File(std::string("fresh.") + c.format.ext);
        ASSERT_EQ(Convert(input, fresh, c.format.options).status, 0);
        // The old 2000000 bytes were longer than the picture, so equality also shows the file was
        // cut to the new length.
        EXPECT_EQ(kvtest::ReadFileBytes(target), kvtest::ReadFileBytes(fresh))
            << "the whole new picture and nothing of the old";
    }
}

// Each format once on the full disk and once succeeding: 22 cases.
std::vector<OverwriteCase> OverwriteCases() {
    std::vector<OverwriteCase> cases;
    for (const Format& f : Formats) {
        cases.push_back({f, true});
        cases.push_back({f, false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, OverwritingSave, testing::ValuesIn(OverwriteCases()),
                         [](const auto& info) {
                             return std::string(info.param.format.name) +
                                    (info.param.fullDisk ? "_FullDisk" : "_Succeeds");
                         });

// ---- interrupted saves

// An 8000 x 8000 noise picture as a binary PPM, made once for all the cases:
// large enough that its save lasts long enough to be interrupted.
class InterruptedSave : public testing::TestWithParam<std::pair<const char*, int>> {
protected:
    // 8000 x 8000 x 3 = 192000000 bytes of pixels after the header, made once and shared by every
    // case. Its decoded size keeps the save running long enough to be interrupted.
    static void SetUpTestSuite() {
        input_ = new kvtest::TempDir;
        ASSERT_EQ(::chmod(input_->Path().c_str(), 0755), 0);
        const int side = 8000;
        const std::string header =
            "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
        std::vector<uint8_t> bytes(header.begin(), header.end());
        bytes.resize(header.size() + size_t(side) * size_t(side) * 3);
        // A xorshift generator with shifts 13, 7 and 17 takes each byte from bits 32 to 39 of its
        // state. It needs no library and cannot get stuck because the start is non-zero.
        uint64_t state = 0x9E3779B97F4A7C15u;
        for (size_t i = header.size(); i < bytes.size(); ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            bytes[i] = uint8_t(state >> 32);
        }
        WriteBytes(Input(), bytes);
    }
    // Deleting the TempDir removes the big file when the suite ends.
    static void TearDownTestSuite() {
        delete input_;
        input_ = nullptr;
    }
    static std::string Input() { return input_->File("big.ppm"); }

private:
    // A pointer, so the directory lives from SetUpTestSuite to TearDownTestSuite rather than for
    // one test.
    static kvtest::TempDir* input_;
};

kvtest::TempDir* InterruptedSave::input_ = nullptr;

// Bytes in use on the file system that holds path.
uint64_t UsedBytes(const fs::path& path) {
    // Used bytes are (f_blocks - f_bfree) * f_frsize. With 1000 blocks, 900 free and 4096-byte
    // fragments, that is 409600. A failing statvfs gives 0.
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return 0;
    return uint64_t(st.f_blocks - st.f_bfree) * st.f_frsize;
}

// Starts argv with both output streams discarded; the process id.
pid_t Spawn(const std::vector<std::string>& args) {
    // The pointers point into args, which outlive the call.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to /dev/null rather than to a pipe nobody reads, so a chatty program cannot
    // block while the test is waiting.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp searches PATH, which "unshare" needs. A failure gives -1, which the test's
    // ASSERT_GT catches.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST_P(InterruptedSave, LeavesNothingButTheOldFile) {
    const auto& [how, sent] = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
    kvtest::TempDir dir;
    const fs::path folder = dir.Path() / "out";
    // A tmpfs of its own, so UsedBytes measures only this save's files.
    SmallDisk disk(folder, "1g"); // its own file system, so that its use is the save's
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string target = (folder / "picture.png").string();
    const std::vector<uint8_t> old = {'o', 'l', 'd', '\n'};
    WriteBytes(target, old);
    // The baseline the 16 MiB trigger and the 1 MiB bound afterwards are measured from.
    const uint64_t idle = UsedBytes(folder);

    std::vector<std::string> args = {Program(), "--convert", Input(), target};
    // rfind with position 0 is true only when the case name begins with "Named".
    if (std::string(how).rfind("Named", 0) == 0) {
        // Skips when a private mount namespace cannot put an empty tmpfs over /proc.
        if (kvtest::RunCommand("unshare --mount --propagation private -- sh -c "
                               "'mount -t tmpfs none /proc && echo hidden' 2>/dev/null") !=
            "hidden\n")
            GTEST_SKIP() << "cannot hide /proc in a mount namespace here";
        // Without /proc the new file cannot be used by its descriptor's name
        // and gets a hidden name in the folder instead: the road of file
        // systems without O_TMPFILE.
        args.insert(args.begin(), {"unshare", "--mount", "--propagation", "private", "--", "sh",
                                   "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\""});
    }
    const pid_t pid = Spawn(args);
    ASSERT_GT(pid, 0);

    // Interrupted once 16 MB of the new file are on the disk.
    int status = 0;
    bool ended = false;
    // Polls every millisecond for up to 120 s. It stops when 16 MiB (16777216 bytes) over the
    // baseline are in use, or when the program has ended by itself.
    kvtest::WaitUntil(
        [&] {
            if (UsedBytes(folder) >= idle + (16u << 20)) return true;
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            return ended;
        },
        std::chrono::seconds(120), std::chrono::milliseconds(1));
    // A process already reaped by waitpid is not signalled.
    if (!ended) {
        ::kill(pid, sent);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    // A save that ended before reaching 16 MiB was never interrupted, so the case proves nothing.
    ASSERT_FALSE(ended) << "the save ended before it was interrupted, status " << status;
    // Even for TERM, INT and HUP, which a program can catch, the process must end by that same
    // signal, not exit with a status.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sent)
        << "ended by the signal it got; status " << status;
    EXPECT_EQ(Names(folder), std::set<std::string>{"picture.png"});
    EXPECT_EQ(kvtest::ReadFileBytes(target), old);
    // The program is gone by now, so the 16 MiB already written must have been released. A
    // nameless or deleted file still holding them would show here; 1 MiB is the allowed margin.
    EXPECT_LT(UsedBytes(folder), idle + (1u << 20)) << "no nameless file holds the space either";
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedSave,
                         testing::Values(std::make_pair("Kill", SIGKILL),
                                         std::make_pair("Terminate", SIGTERM),
                                         std::make_pair("Interrupt", SIGINT),
                                         std::make_pair("HangUp", SIGHUP),
                                         std::make_pair("NamedTerminate", SIGTERM),
                                         std::make_pair("NamedInterrupt", SIGINT),
                                         std::make_pair("NamedHangUp", SIGHUP)),
                         [](const auto& info) { return std::string(info.param.first); });

// ---- damaged and cut-short inputs

struct CutCase {
    const char* name;
    const char* ext;
    // Inserted between the source name and the target, ending in the output format's prefix. The
    // empty string for Gif still sends the file through ImageMagick, with no options.
    const char* magick = nullptr; // ImageMagick's options and format prefix when Qt cannot write it
};

class CutInput : public testing::TestWithParam<CutCase> {};

TEST_P(CutInput, IsRefusedTheSameWayWhateverTheHeapHolds) {
    const CutCase& c = GetParam();
    kvtest::TempDir dir;
    const QImage image = RandomImage(61, 47, 13);
    const std::string whole = dir.File(std::string("whole.") + c.ext);
    if (c.magick != nullptr) {
        // Files Qt does not write come from ImageMagick.
        Save(image, dir.File("source.png"));
        ASSERT_EQ(kvtest::RunCommand("convert " + Quote(dir.File("source.png")) + " " + c.magick +
                                     Quote(whole) + " && echo ok"),
                  "ok\n");
    } else {
        Save(image, whole);
    }
    const std::vector<uint8_t> bytes = kvtest::ReadFileBytes(whole);
    ASSERT_GT(bytes.size(), 200u);
    if (std::string(c.name) == "RunLengthBmp") {
        // Byte 30 is the low byte of the BMP compression field, and 1 is BI_RLE8. This confirms
        // ImageMagick really wrote a run-length file.
        ASSERT_EQ(bytes[30], 1) << "BI_RLE8";
    }
    // The uncut file converts, so every refusal below comes from the cut.
    ASSERT_EQ(Convert(whole, dir.File("whole-out.bmp")).status, 0) << "the whole file reads";

    // Cuts in the header, and in the pixel data at several depths.
    for (size_t cut : {size_t(30), bytes.size() / 4, bytes.size() / 2, bytes.size() * 3 / 4,
                       bytes.size() * 9 / 10}) {
        const std::string input = dir.File("cut-" + std::to_string(cut) + "." + c.ext);
        WriteBytes(input, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
        const std::string output = dir.File("out.bmp");
        std::string first;
        // MALLOC_PERTURB_ makes glibc fill heap memory with a pattern derived from the value.
        // Identical output under two patterns shows the outcome does not depend on uninitialised
        // memory.
        for (const char* perturb : {"85", "170"}) {
            const ProgramRun run =
                Convert(input, output, "", std::string("MALLOC_PERTURB_=") + perturb + " ");
            EXPECT_EQ(run.status, 1) << "cut at " << cut << ": " << run.out;
            EXPECT_TRUE(Contains(run.out, "Cannot read image \"" + input +
                                              "\": the file is damaged or truncated"))
                << "cut at " << cut << ": " << run.out;
            // A refused input creates no output at all, not even an empty one.
            EXPECT_FALSE(fs::exists(output)) << "cut at " << cut;
            if (first.empty())
                first = run.out;
            else
                EXPECT_EQ(run.out, first) << "cut at " << cut;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CutInput,
                         testing::Values(CutCase{"Bmp", "bmp"}, CutCase{"Png", "png"},
                                         CutCase{"Jpeg", "jpg"}, CutCase{"Gif", "gif", ""},
                                         // read by Qt's reader, behind its read buffer
                                         CutCase{"RunLengthBmp", "bmp",
                                                 "-colors 200 -type Palette -compress RLE BMP3:"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Hand-built bad BMP files, each refused by our own reader.
TEST(DamagedInput, BmpFilesThatLieAboutTheirLayoutAreRefused) {
    kvtest::TempDir dir;
    const std::string whole = dir.File("whole.bmp");
    Save(RandomImage(9, 7, 3), whole);
    const std::vector<uint8_t> good = kvtest::ReadFileBytes(whole);
    struct Damage {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    // Offsets are those of the BMP headers. Byte 11 set to 0x40 makes the pixel offset at least
    // 16384, past the small file's end. Byte 22 makes the height 112 rows. Byte 14 makes the
    // header size 41. Byte 28 is the bit count, and byte 30 set to 3 announces bit-field masks the
    // file does not hold.
    const Damage damages[] = {
        {"pixels start past the end", 11, 0x40}, {"height larger than the data", 22, 0x70},
        {"unknown header size", 14, 0x29},       {"bit count 7", 28, 7},
        {"masks announced but missing", 30, 3},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = good;
        bytes[d.offset] = d.value;
        const std::string input = dir.File("bad.bmp");
        WriteBytes(input, bytes);
        const ProgramRun run = Convert(input, dir.File("out.png"));
        EXPECT_EQ(run.status, 1) << d.what;
        EXPECT_TRUE(Contains(run.out, "the file is damaged or truncated")) << d.what << run.out;
        EXPECT_FALSE(fs::exists(dir.File("out.png"))) << d.what;
    }
}

TEST(DamagedInput, AFolderSaysSo) {
    kvtest::TempDir dir;
    fs::create_directory(dir.Path() / "pictures.png");
    // A folder named like a picture must be reported as a folder, not as a damaged file.
    const ProgramRun run = Convert(dir.File("pictures.png"), dir.File("out.bmp"));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(
        Contains(run.out, "Cannot read image \"" + dir.File("pictures.png") + "\": it is a folder"))
        << run.out;
}

// The reflected CRC-32 that PNG chunks carry, computed bit by bit. 0u - (crc & 1) is all ones only
// when the low bit is set, so the polynomial is applied just then.
uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

TEST(LargeInput, APictureBeyondTheMachinesMemoryIsRefusedSayingSo) {
    kvtest::TempDir dir;
    // A PNG header claiming 100000 x 100000 pixels (40 GB decoded), then an
    // empty IDAT and IEND, so that the header can be read to its end.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const auto chunk = [&](std::vector<uint8_t> typeAndData) {
        // The length counts only the data, not the four type bytes. The CRC covers type and data,
        // and both are stored big-endian.
        const uint32_t length = uint32_t(typeAndData.size() - 4);
        const uint32_t crc = Crc32(typeAndData.data(), typeAndData.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(uint8_t(length >> shift));
        png.insert(png.end(), typeAndData.begin(), typeAndData.end());
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(uint8_t(crc >> shift));
    };
    // Width and height are 0x000186A0 = 100000 each, followed by 8 bits per sample, colour type 2
    // (RGB) and zero compression, filter and interlace.
    chunk({'I', 'H', 'D', 'R', 0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 2, 0, 0, 0});
    chunk({'I', 'D', 'A', 'T'});
    chunk({'I', 'E', 'N', 'D'});
    const std::string input = dir.File("huge.png");
    WriteBytes(input, png);
    const ProgramRun run = Convert(input, dir.File("out.bmp"));
    EXPECT_EQ(run.status, 1);
    // The check is made from the header's size, before any pixel memory is needed, and the message
    // gives the dimensions.
    EXPECT_TRUE(Contains(run.out, "the picture is too large to read (100000 x 100000 pixels"))
        << run.out;
    EXPECT_FALSE(fs::exists(dir.File("out.bmp")));
}

TEST(LargeInput, PicturesOverQtsDefaultLimitAreRead) {
    kvtest::TempDir dir;
    // 36 megapixels: 144 MB decoded, over Qt's default 128 MB.
    QImage image(6000, 6000, QImage::Format_RGB32);
    image.fill(qRgb(12, 34, 56));
    const std::string input = dir.File("big.png");
    Save(image, input);
    const std::string output = dir.File("big.pcx");
    const ProgramRun run = Convert(input, output);
    ASSERT_EQ(run.status, 0) << run.out;
    // identify reports format and size, so the whole 6000 x 6000 picture was written.
    EXPECT_TRUE(Contains(kvtest::RunCommand("identify " + Quote(output)), "PCX 6000x6000"));
}

} // namespace

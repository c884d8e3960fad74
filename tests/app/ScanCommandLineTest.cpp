// The scan command in this process against the scripted manager library:
// what SANE's test backend cannot do (a page ended early, the target's folder
// vanishing during the scan) and the checks made before the scanner starts.
#include "FakeManagerScript.h"

#include "app/CommandLine.h"
#include "platform/core/Bitmap.h"
#include "platform/core/Stream.h"
#include "support/ImageMagick.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using fakedsm::Script;

struct TRun {
    int status = -1;
    std::string out, err;
};

TRun Korvalet(std::vector<std::string> args) {
    args.insert(args.begin(), "korvalet");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    TRun run;
    run.status = kv::RunCommandLine(int(argv.size()), argv.data(), out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The picture a file holds, read by the platform's bitmap reader.
std::unique_ptr<plat::TBitmap> LoadBmp(const std::string& file) {
    auto bitmap = std::make_unique<plat::TBitmap>();
    plat::TFileStream stream(file, plat::fmOpenRead);
    bitmap->LoadFromStream(stream);
    return bitmap;
}

size_t Transfers() {
    size_t n = 0;
    for (const auto& c : Script().log)
        n += c.dat == DAT_IMAGENATIVEXFER;
    return n;
}

class ScanCommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Script().Clear();
        const char* data = std::getenv("XDG_DATA_HOME");
        hadData_ = data != nullptr;
        if (data) previousData_ = data;
        setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    }
    void TearDown() override {
        if (hadData_)
            setenv("XDG_DATA_HOME", previousData_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        Script().Clear();
    }
    std::vector<std::filesystem::path> Kept() const {
        std::vector<std::filesystem::path> kept;
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(dir.File("data") + "/korvalet", ec))
            kept.push_back(entry.path());
        return kept;
    }
    kvtest::TempDir dir;

private:
    bool hadData_ = false;
    std::string previousData_;
};

TEST_F(ScanCommandLineTest, WholePageIsSavedWithStatusZero) {
    Script().announcedLength = 2;
    const std::string out = dir.File("page.bmp");
    const TRun run = Korvalet({"--scan", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(LoadBmp(out)->Height(), 2);
}

TEST_F(ScanCommandLineTest, PageEndedEarlyIsSavedAsFarAsItCameAndSaidWithStatusOne) {
    Script().announcedLength = 7; // the scanner gives 2 of them
    const std::string out = dir.File("page.bmp");
    const TRun run = Korvalet({"--scan", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("The scanner ended the page early: 2 of 7 lines came."),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(out), std::string::npos) << run.err;
    ASSERT_TRUE(std::filesystem::exists(out));
    const auto page = LoadBmp(out);
    EXPECT_EQ(page->Width(), 1);
    EXPECT_EQ(page->Height(), 2);
}

TEST_F(ScanCommandLineTest, SaveThatFailsAfterTheScanKeepsThePageAndNamesIt) {
    const std::string folder = dir.File("out");
    std::filesystem::create_directory(folder);
    const std::string out = folder + "/page.png";
    // The folder is there when the command checks it, gone when it saves.
    Script().duringTransfer = [&] { std::filesystem::remove_all(folder); };
    const TRun run = Korvalet({"--scan", out});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::filesystem::path> kept = Kept();
    ASSERT_EQ(kept.size(), 1u) << run.err;
    EXPECT_EQ(kept[0].extension(), ".png");
    EXPECT_NE(run.err.find("The scanned page is kept in \"" + kept[0].string() + "\""),
              std::string::npos)
        << run.err;
    // The kept page is the scanned picture (the fake's first image: 1 x 2,
    // red 200, green 100 + stored row, blue 0).
    EXPECT_EQ(kvtest::DecodeWithImageMagick(kept[0].string()),
              (std::vector<uint8_t>{0xC8, 0x65, 0x00, 0xC8, 0x64, 0x00}));
    EXPECT_EQ(std::filesystem::status(dir.File("data") + "/korvalet").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

// A target that cannot be written is refused before the scanner starts: the
// message names the file, and no page is taken from the scanner.
TEST_F(ScanCommandLineTest, UnwritableTargetIsRefusedBeforeScanning) {
    std::filesystem::create_directory(dir.File("folder.png"));
    std::ofstream(dir.File("plain")) << "a file, not a folder";
    const std::string targets[] = {dir.File("missing/page.png"), dir.File("plain/page.png"),
                                   dir.File("folder.png")};
    for (const std::string& out : targets) {
        SCOPED_TRACE(out);
        Script().Clear();
        const TRun run = Korvalet({"--scan", out});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("Cannot save the scan as \"" + out + "\""), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("Nothing was scanned."), std::string::npos) << run.err;
        EXPECT_EQ(Transfers(), 0u);
        EXPECT_TRUE(Script().log.empty());
    }
    EXPECT_TRUE(Kept().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

} // namespace

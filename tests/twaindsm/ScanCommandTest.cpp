// The command line's scanning: the program itself runs against SANE's test
// backend, and what it writes is decoded by ImageMagick and compared with
// scanimage's picture of the same settings.
#include "ManagerTestSupport.h"
#include "PnmImage.h"

#include <gtest/gtest.h>

namespace {

std::string Korvalet(const std::string& args, int* status,
                     const std::string& binary = KORVALET_BINARY) {
    // In the sanitizer build the program's own leak check is off: SANE keeps
    // a copy of its configuration folder's name for the life of the process,
    // and by the check its unloaded backends leave no frame to tell it by.
    // The same code runs leak-checked in this process in the other tests.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string suppressions =
        "ASAN_OPTIONS='" + std::string(asan ? asan : "") + ":detect_leaks=0' ";
    return kvtest::RunCommand(suppressions + "'" + binary + "' " + args + " 2>&1", status);
}

TEST(ScanCommandTest, ListSourcesPrintsEveryProductName) {
    kvtest::SaneConfig config;
    int status = -1;
    EXPECT_EQ(Korvalet("--list-sources", &status),
              "frontend-tester (test:0)\nfrontend-tester (test:1)\n");
    EXPECT_EQ(status, 0);
}

TEST(ScanCommandTest, ScanWritesThePictureOfTheNamedSource) {
    kvtest::SaneConfig config("mode Color\ntest-picture \"Grid\"\n");
    kvtest::TempDir dir;
    const std::string out = dir.File("scan.png");
    int status = -1;
    const std::string output =
        Korvalet("--scan '" + out + "' --source 'frontend-tester (test:1)'", &status);
    ASSERT_EQ(status, 0) << output;
    const kvtest::PnmImage expected = kvtest::ParsePnm(config.Scanimage("test:1"));
    const kvtest::PnmImage written =
        kvtest::ParsePnm(kvtest::RunCommand("convert '" + out + "' ppm:- 2>/dev/null"));
    ASSERT_GT(expected.width, 0);
    EXPECT_EQ(written.width, expected.width);
    EXPECT_EQ(written.height, expected.height);
    EXPECT_TRUE(written.rgb == expected.rgb);
}

TEST(ScanCommandTest, UnknownSourceNamesTheSourcesThatExist) {
    kvtest::SaneConfig config;
    kvtest::TempDir dir;
    int status = -1;
    const std::string output =
        Korvalet("--scan '" + dir.File("x.bmp") + "' --source Nope", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("No scanner source is named \"Nope\""), std::string::npos) << output;
    EXPECT_NE(output.find("frontend-tester (test:0)"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.bmp")));
}

TEST(ScanCommandTest, BackendFailureIsTheTwainErrorAndNothingIsWritten) {
    kvtest::SaneConfig config("read-status-code \"SANE_STATUS_JAMMED\"\n");
    kvtest::TempDir dir;
    int status = -1;
    const std::string output = Korvalet("--scan '" + dir.File("x.png") + "'", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(
        output.find("Error from state: 7. Error type: " + std::to_string(32768 + TWCC_PAPERJAM)),
        std::string::npos)
        << output;
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.png")));
}

TEST(ScanCommandTest, ProgramWithoutTheManagerLibrarySaysSo) {
    kvtest::SaneConfig config;
    kvtest::TempDir dir;
    // A copy of the program in a folder of its own has no manager beside it.
    const std::string copy = dir.File("korvalet");
    std::filesystem::copy_file(KORVALET_BINARY, copy);
    int status = -1;
    const std::string output = Korvalet("--scan '" + dir.File("x.png") + "'", &status, copy);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("Error to load TWAIN_32.DLL"), std::string::npos) << output;
}

TEST(ScanCommandTest, ScannerOptionsWithoutScanAreRefused) {
    int status = -1;
    const std::string output = Korvalet("--full-screen x.png --source A", &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(output.find("--source applies to --scan only"), std::string::npos) << output;
}

} // namespace

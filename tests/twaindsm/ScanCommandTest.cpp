// The command line's scanning: the program itself runs against SANE's test
// backend, and what it writes is decoded by ImageMagick and compared with
// scanimage's picture of the same settings.
#include "ManagerTestSupport.h"
#include "PnmImage.h"

#include <gtest/gtest.h>

namespace {

// The environment the program runs in. In the sanitizer build the program's
// own leak check is off: SANE keeps a copy of its configuration folder's name
// for the life of the process, and by the check its unloaded backends leave
// no frame to tell it by. The same code runs leak-checked in this process in
// the other tests.
std::string ProgramEnvironment() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return "ASAN_OPTIONS='" + std::string(asan ? asan : "") + ":detect_leaks=0' ";
}

std::string Korvalet(const std::string& args, int* status,
                     const std::string& binary = KORVALET_BINARY) {
    return kvtest::RunCommand(ProgramEnvironment() + "'" + binary + "' " + args + " 2>&1", status);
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

// A device failure: the TWAIN error's numbers, then a line that names the
// condition in words; nothing is written.
struct DeviceFailureCase {
    const char* saneStatus; // the test backend's read status
    std::string numbers;
    const char* named;
};

class ScanCommandFailureTest : public ::testing::TestWithParam<DeviceFailureCase> {};

TEST_P(ScanCommandFailureTest, FailureIsTheTwainErrorWithItsConditionAndNothingIsWritten) {
    const DeviceFailureCase& c = GetParam();
    kvtest::SaneConfig config("read-status-code \"" + std::string(c.saneStatus) + "\"\n");
    kvtest::TempDir dir;
    int status = -1;
    const std::string output = Korvalet("--scan '" + dir.File("x.png") + "'", &status);
    EXPECT_EQ(status, 1);
    const std::string expected = "korvalet: " + c.numbers + "\n";
    ASSERT_EQ(output.substr(0, expected.size()), expected) << output;
    const std::string second = output.substr(expected.size());
    EXPECT_NE(second.find(c.named), std::string::npos) << output;
    EXPECT_EQ(second.find('\n'), second.size() - 1) << output; // one line
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.png")));
}

std::string Condition(TW_UINT16 code) {
    return "Error from state: 7. Error type: " + std::to_string(32768 + code);
}

INSTANTIATE_TEST_SUITE_P(
    SaneStatuses, ScanCommandFailureTest,
    ::testing::Values(
        DeviceFailureCase{"SANE_STATUS_JAMMED", Condition(TWCC_PAPERJAM), "paper jam"},
        DeviceFailureCase{"SANE_STATUS_COVER_OPEN", Condition(TWCC_INTERLOCK), "cover is open"},
        DeviceFailureCase{"SANE_STATUS_NO_DOCS", Condition(TWCC_NOMEDIA), "feeder is empty"},
        DeviceFailureCase{"SANE_STATUS_DEVICE_BUSY", Condition(TWCC_MAXCONNECTIONS), "busy"},
        DeviceFailureCase{"SANE_STATUS_IO_ERROR", Condition(TWCC_CHECKDEVICEONLINE),
                          "input/output error"},
        DeviceFailureCase{"SANE_STATUS_NO_MEM", Condition(TWCC_LOWMEMORY), "memory"},
        DeviceFailureCase{"SANE_STATUS_ACCESS_DENIED", Condition(TWCC_DENIED), "denied"},
        DeviceFailureCase{"SANE_STATUS_CANCELLED", "Error from state: 5. Error type: 3",
                          "cancelled"}));

// A save that fails after the page was scanned (here a file size limit that
// the target's uncompressed BMP passes and the kept page's PNG does not reach)
// keeps the page in the user's data folder and names it.
TEST(ScanCommandTest, SaveThatFailsAfterScanningKeepsThePageInTheDataFolder) {
    kvtest::SaneConfig config("mode Color\ntest-picture \"Grid\"\n");
    kvtest::TempDir dir;
    const std::string out = dir.File("page.bmp");
    const std::string data = dir.File("data");
    int status = -1;
    // An ignored SIGXFSZ stays ignored in the program: the write fails instead.
    const std::string output = kvtest::RunCommand(
        ProgramEnvironment() + "XDG_DATA_HOME='" + data + "' /bin/sh -c \"trap '' XFSZ; " +
            "ulimit -f 24; exec '" + KORVALET_BINARY + "' --scan '" + out + "'\" 2>&1",
        &status);
    EXPECT_EQ(status, 1) << output;
    EXPECT_FALSE(std::filesystem::exists(out));
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(data + "/korvalet"))
        kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u) << output;
    EXPECT_NE(output.find("The scanned page is kept in \"" + kept[0].string() + "\""),
              std::string::npos)
        << output;
    const kvtest::PnmImage expected = kvtest::ParsePnm(config.Scanimage("test:0"));
    const kvtest::PnmImage written = kvtest::ParsePnm(
        kvtest::RunCommand("convert '" + kept[0].string() + "' ppm:- 2>/dev/null"));
    ASSERT_GT(expected.width, 0);
    EXPECT_EQ(written.width, expected.width);
    EXPECT_EQ(written.height, expected.height);
    EXPECT_TRUE(written.rgb == expected.rgb);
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

// The manager over SANE's own test backend, through the real library and the
// component: the device list, pictures that agree pixel for pixel with what
// scanimage gives for the same settings, a feeder job, and backend failures as
// condition codes.
#include "ManagerTestSupport.h"
#include "PnmImage.h"

#include <gtest/gtest.h>

namespace {

using kvtest::SaneConfig;

// The width check catches output that did not parse as PNM. Each pixel is compared as an RGB
// colour, and the first mismatch stops the test and names its coordinates.
void ExpectSamePicture(const plat::TBitmap& bitmap, const std::string& pnm) {
    const kvtest::PnmImage expected = kvtest::ParsePnm(pnm);
    ASSERT_GT(expected.width, 0) << "scanimage gave no picture";
    ASSERT_EQ(bitmap.Width(), expected.width);
    ASSERT_EQ(bitmap.Height(), expected.height);
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            const uint8_t* p = &expected.rgb[(size_t(y) * expected.width + x) * 3];
            ASSERT_EQ(bitmap.GetPixelColor(x, y), plat::RGB(p[0], p[1], p[2]))
                << "pixel " << x << "," << y;
        }
}

class TestBackendTest : public ::testing::Test {
protected:
    // With SHOWhideUI false no window is shown, so each acquisition scans straight away with the
    // device's current settings.
    void SetUp() override {
        acquire.SetAppProductName("Korvalet");
        acquire.SHOWhideUI = false;
    }
    // Members are built in declaration order and destroyed in reverse, so acquire is torn down
    // before the backends it uses are restored.
    kvtest::ScopedTestBackends backends;
    twain::TAcquireImage acquire;
};

TEST_F(TestBackendTest, ListsBothDevicesWithModelVendorAndType) {
    SaneConfig config;
    ASSERT_TRUE(acquire.LoadManager());
    ASSERT_EQ(acquire.OpenManager(), 0);
    const auto names = acquire.GetSourceNames();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names,
              (std::vector<std::string>{"frontend-tester (test:0)", "frontend-tester (test:1)"}));
    // 0 is the success result here, as for OpenManager.
    ASSERT_EQ(acquire.SelectSourceByName("frontend-tester (test:1)"), 0);
    const twain::TSourceInfo info = acquire.GetSourceInfo();
    EXPECT_EQ(info.Manufacturer, "Noname");
    EXPECT_EQ(info.ProductFamily, "virtual device");
    EXPECT_EQ(info.VersionInfo, "test:1");
    // Expected to give test:0 even though test:1 was chosen by name just before.
    EXPECT_EQ(acquire.SelectSource(true), "frontend-tester (test:0)");
    acquire.CloseManager();
    acquire.UnloadManager();
}

struct TPictureCase {
    const char* name;
    const char* settings; // lines added to test.conf
};

// Each case's lines are added to test.conf, which is read both by scanimage for the reference and
// by the manager for the acquisition. LineArtOddWidth narrows the scan area so that line-art rows
// end part way through a byte.
const TPictureCase kPictures[] = {
    {"Colour", "mode Color\n"},
    {"Grey", "mode Gray\n"},
    {"LineArt", "mode Gray\ndepth 1\n"},
    {"LineArtOddWidth", "mode Gray\ndepth 1\nbr_x 77.0\n"},
    {"Colour16Bit", "mode Color\ndepth 16\n"},
    {"Grey16Bit", "mode Gray\ndepth 16\n"},
    {"ColourInThreeFrames", "mode Color\nthree-pass true\n"},
    {"HandScannerOfUnknownHeight", "mode Color\nhand-scanner true\n"},
    {"ColourGridAt300Dpi", "mode Color\nresolution 300\ntest-picture \"Grid\"\n"},
};

class PictureTest : public TestBackendTest, public ::testing::WithParamInterface<TPictureCase> {};

TEST_P(PictureTest, AgreesWithScanimagePixelForPixel) {
    SaneConfig config(GetParam().settings);
    // The reference is taken before the acquisition, and both use the same configuration.
    const std::string pnm = config.Scanimage("test:0");
    kvtest::TAcquired acquired = kvtest::AcquireWith(acquire, "frontend-tester (test:0)");
    ASSERT_FALSE(acquired.report.has_value())
        << acquired.report->state << ", " << acquired.report->error;
    ASSERT_NE(acquired.bitmap, nullptr);
    ExpectSamePicture(*acquired.bitmap, pnm);
    // The picture comes back as a bitmap, and nothing is put on the clipboard.
    EXPECT_FALSE(backends.clipboard.HasPicture());
}

INSTANTIATE_TEST_SUITE_P(Settings, PictureTest, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestBackendTest, TheSecondDeviceIsTheOneScanned) {
    SaneConfig config("mode Color\n");
    kvtest::TAcquired acquired = kvtest::AcquireWith(acquire, "frontend-tester (test:1)");
    ASSERT_NE(acquired.bitmap, nullptr);
    ExpectSamePicture(*acquired.bitmap, config.Scanimage("test:1"));
}

struct TStatusCase {
    const char* name;
    const char* status; // the backend's read-status-code
    TW_UINT16 condition;
};

// Each row pairs a read status the backend is told to return with the TWAIN condition code the
// manager should report for it.
const TStatusCase kStatuses[] = {
    {"Jammed", "SANE_STATUS_JAMMED", TWCC_PAPERJAM},
    {"NoDocuments", "SANE_STATUS_NO_DOCS", TWCC_NOMEDIA},
    {"CoverOpen", "SANE_STATUS_COVER_OPEN", TWCC_INTERLOCK},
    {"DeviceBusy", "SANE_STATUS_DEVICE_BUSY", TWCC_MAXCONNECTIONS},
    {"IoError", "SANE_STATUS_IO_ERROR", TWCC_CHECKDEVICEONLINE},
};

class StatusTest : public TestBackendTest, public ::testing::WithParamInterface<TStatusCase> {};

TEST_P(StatusTest, BecomesTheConditionCodeOfTheFailedTransfer) {
    SaneConfig config(std::string("read-status-code \"") + GetParam().status + "\"\n");
    kvtest::TAcquired acquired = kvtest::AcquireWith(acquire, "frontend-tester (test:0)");
    ASSERT_TRUE(acquired.report.has_value());
    EXPECT_EQ(acquired.report->state, 7);
    // The error is 32768 plus the condition code; for example TWCC_PAPERJAM gives 32768 +
    // TWCC_PAPERJAM, reported from transfer state 7.
    EXPECT_EQ(acquired.report->error, 32768 + GetParam().condition);
    EXPECT_EQ(acquired.bitmap, nullptr);
    // The device was cancelled: the next scan with good settings works.
    SaneConfig good("mode Color\n");
    // A fresh component is used for the second acquisition, with a configuration whose reads
    // succeed.
    twain::TAcquireImage again;
    again.SHOWhideUI = false;
    kvtest::TAcquired next = kvtest::AcquireWith(again, "frontend-tester (test:0)");
    EXPECT_NE(next.bitmap, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backend, StatusTest, ::testing::ValuesIn(kStatuses),
                         [](const auto& info) { return std::string(info.param.name); });

// The manager runs in this process over the system's SANE; acquisitions pass
// InProcessManager::Entry so they reach it, and its ui hooks act in place of the window and the
// selection dialog.
class InProcessTest : public TestBackendTest {
protected:
    kvtest::InProcessManager dsm{twaindsm::SystemSane()};
};

TEST_F(InProcessTest, FeederJobGivesEveryPageAndReturnsTheLast) {
    SaneConfig config("mode Color\n");
    acquire.SHOWhideUI = true;
    // Called with the source's controller while the window would be up: choosing the feeder before
    // Scan makes the job run through every page.
    dsm.ui.onWindow = [](twaindsm::ISourceController& source) {
        kvtest::SetOptionByName(source, "source", "Automatic Document Feeder");
        source.Scan();
    };
    kvtest::TAcquired acquired =
        kvtest::AcquireWith(acquire, "frontend-tester (test:0)", &kvtest::InProcessManager::Entry);
    ASSERT_FALSE(acquired.report.has_value())
        << acquired.report->state << ", " << acquired.report->error;
    ASSERT_NE(acquired.bitmap, nullptr);
    // The test backend's feeder is empty after ten pages.
    EXPECT_EQ(dsm.Count(DAT_IMAGENATIVEXFER, MSG_GET), 10u);
    EXPECT_EQ(dsm.Count(DAT_PENDINGXFERS, MSG_ENDXFER), 10u);
    ExpectSamePicture(*acquired.bitmap, config.Scanimage("test:0"));
}

TEST_F(InProcessTest, SourceWindowOffersSourceModeAndResolutionAndRebuildsOnModeChange) {
    SaneConfig config;
    acquire.SHOWhideUI = true;
    std::vector<std::string> firstNames;
    bool rebuild = false;
    dsm.ui.onWindow = [&](twaindsm::ISourceController& source) {
        for (const auto& option : source.Options())
            firstNames.push_back(option.name);
        // Its result is kept and expected to be true for this mode change.
        rebuild = kvtest::SetOptionByName(source, "mode", "Color");
        // Cancel with no scan yields state 5 and a cancel return code, as a closed window does.
        source.Cancel(); // the user closes the window without scanning
    };
    kvtest::TAcquired acquired =
        kvtest::AcquireWith(acquire, "frontend-tester (test:0)", &kvtest::InProcessManager::Entry);
    ASSERT_GE(firstNames.size(), 3u);
    EXPECT_EQ(firstNames[0], "source");
    EXPECT_EQ(firstNames[1], "mode");
    EXPECT_EQ(firstNames[2], "resolution");
    EXPECT_TRUE(rebuild);
    ASSERT_TRUE(acquired.report.has_value());
    EXPECT_EQ(acquired.report->state, 5);
    EXPECT_EQ(acquired.report->error, TWRC_CANCEL);
}

TEST_F(InProcessTest, SettingsChosenInTheWindowAreScanned) {
    SaneConfig config;
    acquire.SHOWhideUI = true;
    dsm.ui.onWindow = [](twaindsm::ISourceController& source) {
        kvtest::SetOptionByName(source, "mode", "Color");
        kvtest::SetOptionByName(source, "resolution", "75");
        source.Scan();
    };
    kvtest::TAcquired acquired =
        kvtest::AcquireWith(acquire, "frontend-tester (test:0)", &kvtest::InProcessManager::Entry);
    ASSERT_NE(acquired.bitmap, nullptr);
    // The reference gets the same mode and resolution on scanimage's command line, since test.conf
    // here leaves them at their defaults.
    ExpectSamePicture(*acquired.bitmap, config.Scanimage("test:0", "--mode Color --resolution 75"));
}

TEST_F(InProcessTest, UserSelectionAndItsCancel) {
    SaneConfig config;
    // The comma expression is always true, so the assertion cannot fail; the call is made for its
    // effect.
    ASSERT_TRUE((acquire.UseManagerEntry(&kvtest::InProcessManager::Entry), true));
    ASSERT_EQ(acquire.OpenManager(), 0);
    // selection picks a row of the listed sources; -1, below, answers as a cancel.
    dsm.ui.selection = 1;
    EXPECT_EQ(acquire.SelectSource(), "frontend-tester (test:1)");
    int32_t reported = 0;
    acquire.OnTwainError = [&](twain::TAcquireImage&, int32_t state, int32_t error) {
        // Packs state and error into one number: state 3 with TWRC_CANCEL gives 300000 +
        // TWRC_CANCEL.
        reported = state * 100000 + error;
    };
    dsm.ui.selection = -1;
    EXPECT_EQ(acquire.SelectSource(), "");
    EXPECT_EQ(reported, 3 * 100000 + TWRC_CANCEL);
    acquire.CloseManager();
}

} // namespace

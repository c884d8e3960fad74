// The main window's scanner commands against the scripted manager library,
// with the headless dialogs answering: the source chosen once and
// remembered, the prompt and "Scan finish", and the TWAIN error's message.
#include "FakeManagerScript.h"

#include "platform/headless/HeadlessPlatform.h"
#include "shell/MainForm.h"
#include "shell/SaveDispatch.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using fakedsm::Script;

class MainFormScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        Script().Clear();
        form.ResultImage = std::make_unique<plat::TBitmap>();
        form.CheckBox1Checked = false;
    }
    size_t Count(TW_UINT16 dat, TW_UINT16 msg) const {
        size_t n = 0;
        for (const auto& c : Script().log)
            n += c.dat == dat && c.msg == msg;
        return n;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& d : platform.Dialogs.Shown())
            texts.push_back(d.Text);
        return texts;
    }
    plat::headless::THeadlessPlatform platform;
    kv::TForm1 form;
};

TEST_F(MainFormScanTest, OneSourceIsUsedWithoutAskingThenPromptNoCopiesAndScanFinish) {
    Script().sources = {"Only Source"};
    platform.Dialogs.AnswerMessageBox(plat::IDNO);
    platform.Dialogs.AnswerMessageBox(plat::IDOK);
    form.Run(&kv::TForm1::Acquire1Click);
    EXPECT_TRUE(platform.Dialogs.Errors().empty());
    EXPECT_EQ(Count(DAT_IDENTITY, MSG_USERSELECT), 0u);
    EXPECT_EQ(form.RememberedSource, "Only Source");
    ASSERT_EQ(form.ResultImage->Width(), 1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{kv::SaveOrCopyText, "Scan finish"}));
    EXPECT_EQ(platform.Dialogs.Shown().back().Caption, "Information");
    // "No" put the scanned picture on the clipboard.
    EXPECT_TRUE(platform.Clipboard.HasPicture());
    // The check box cleared: the source's own window is not asked for.
    ASSERT_FALSE(Script().log.empty());
    for (const auto& c : Script().log)
        if (c.dat == DAT_USERINTERFACE && c.msg == MSG_ENABLEDS) {
            EXPECT_EQ(c.showUI, 0);
        }
}

TEST_F(MainFormScanTest, PageEndedEarlyIsKeptAndScanFinishSaysSo) {
    Script().announcedLength = 9; // the source gives 2 lines
    platform.Dialogs.AnswerMessageBox(plat::IDNO);
    platform.Dialogs.AnswerMessageBox(plat::IDOK);
    form.Run(&kv::TForm1::Acquire1Click);
    EXPECT_TRUE(platform.Dialogs.Errors().empty());
    ASSERT_EQ(form.ResultImage->Height(), 2);
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           kv::SaveOrCopyText,
                           "Scan finish\nThe scanner ended the page early: 2 of 9 lines came."}));

    // The next page that comes whole ends with the plain message.
    Script().announcedLength = 2;
    platform.Dialogs.AnswerMessageBox(plat::IDNO);
    platform.Dialogs.AnswerMessageBox(plat::IDOK);
    form.Run(&kv::TForm1::Acquire1Click);
    EXPECT_EQ(Texts().back(), "Scan finish");
}

TEST_F(MainFormScanTest, TwoSourcesAskOnceAndTheChoiceIsRemembered) {
    Script().sources = {"First", "Second"};
    Script().userChoice = 1;
    form.CheckBox1Checked = true;
    for (int i = 0; i < 2; ++i) {
        platform.Dialogs.AnswerMessageBox(plat::IDNO);
        platform.Dialogs.AnswerMessageBox(plat::IDOK);
        form.Run(&kv::TForm1::Acquire1Click);
    }
    EXPECT_TRUE(platform.Dialogs.Errors().empty());
    EXPECT_EQ(Count(DAT_IDENTITY, MSG_USERSELECT), 1u);
    EXPECT_EQ(form.RememberedSource, "Second");
    for (const auto& c : Script().log)
        if (c.dat == DAT_USERINTERFACE && c.msg == MSG_ENABLEDS) {
            EXPECT_EQ(c.showUI, 0xFFFF);
        }
}

TEST_F(MainFormScanTest, ClosingTheSourceWindowEndsTheCommandQuietly) {
    Script().closeAtStart = true;
    form.Run(&kv::TForm1::Acquire1Click);
    // The user chose to stop: no error box, no prompt, nothing changed.
    EXPECT_TRUE(platform.Dialogs.Shown().empty()) << Texts().front();
    EXPECT_TRUE(form.ResultImage->Empty());
    // The clean-up still closed the source and the manager.
    EXPECT_EQ(Count(DAT_IDENTITY, MSG_CLOSEDS), 1u);
    EXPECT_EQ(Count(DAT_PARENT, MSG_CLOSEDSM), 1u);
}

// A feeder job of three pages saved with an entry of the save dialog: the
// PDF and TIFF entries write one document of three pages (checked by qpdf and
// libtiff's tiffinfo), any other entry one file a page (read by ImageMagick).
struct FeederSaveCase {
    const char* name;
    const char* typed;     // the name given in the save dialog
    int entryAfterLibrary; // the save dialog's entry after the library's
    std::vector<const char*> files;
    const char* check; // a command that must print the page count, {} the file
};

class MainFormFeederSaveTest : public MainFormScanTest,
                               public ::testing::WithParamInterface<FeederSaveCase> {};

TEST_P(MainFormFeederSaveTest, EveryPageIsSaved) {
    const FeederSaveCase& c = GetParam();
    kvtest::TempDir dir;
    Script().images = 3;
    platform.Dialogs.AnswerMessageBox(plat::IDYES);
    const int index = kv::LibraryEntryCount() + c.entryAfterLibrary;
    platform.Dialogs.AnswerSaveDialog(dir.File(c.typed), index);
    platform.Dialogs.AnswerMessageBox(plat::IDOK);
    form.Run(&kv::TForm1::Acquire1Click);
    ASSERT_TRUE(platform.Dialogs.Errors().empty()) << platform.Dialogs.Errors().front();
    EXPECT_EQ(Texts().back(), "Scan finish\n3 pages were scanned.");
    EXPECT_EQ(form.ResultImage->Width(), 3); // the last page
    std::vector<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        present.push_back(entry.path().filename().string());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, std::vector<std::string>(c.files.begin(), c.files.end()));
    std::string command = c.check;
    for (size_t at; (at = command.find("{}")) != std::string::npos;)
        command.replace(at, 2, dir.File(c.files[0]));
    EXPECT_EQ(kvtest::RunCommand(command), "3\n") << command;
    // Still every page for a second save ("Save scanresult new").
    EXPECT_EQ(form.ScanPages.Count(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, MainFormFeederSaveTest,
    ::testing::Values(FeederSaveCase{"Pdf",
                                     "scan.pdf",
                                     4,
                                     {"scan.pdf"},
                                     "qpdf --check '{}' >/dev/null && qpdf --show-npages '{}'"},
                      FeederSaveCase{"Tiff",
                                     "scan.tif",
                                     2,
                                     {"scan.TIF"},
                                     "tiffinfo '{}' 2>/dev/null | grep -c 'TIFF Directory'"},
                      FeederSaveCase{"OneFileAPage",
                                     "scan.gif",
                                     3,
                                     {"scan-1.gif", "scan-2.gif", "scan-3.gif"},
                                     "identify \"$(dirname '{}')\"/scan-[123].gif | grep -c GIF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFormScanTest, PageThatJamsKeepsTheEarlierPagesAndNamesIt) {
    Script().images = 5;
    Script().conditionCode = TWCC_PAPERJAM;
    Script().answers[fakedsm::Key(DAT_IMAGENATIVEXFER, MSG_GET)] = {TWRC_XFERDONE, TWRC_XFERDONE,
                                                                    TWRC_FAILURE};
    platform.Dialogs.AnswerMessageBox(plat::IDNO);
    form.Run(&kv::TForm1::Acquire1Click);
    EXPECT_EQ(form.ScanPages.Count(), 2u);
    EXPECT_EQ(form.ResultImage->Width(), 2); // the last page that came
    const std::vector<std::string> errors = platform.Dialogs.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Page 3 failed: Error from state: 7. Error type: " +
                                  std::to_string(32768 + TWCC_PAPERJAM),
                              0),
              0u)
        << errors[0];
    EXPECT_NE(errors[0].find("Pages 1 to 2 are kept."), std::string::npos) << errors[0];
    // The prompt came first, so the pages could be saved.
    EXPECT_EQ(Texts().front(), kv::SaveOrCopyText);
}

TEST_F(MainFormScanTest, SelectTwainSourceChoosesForTheNextAcquisition) {
    Script().sources = {"First", "Second"};
    Script().userChoice = 1;
    form.RememberedSource = "First";
    form.Run(&kv::TForm1::SelectTwainSource1Click);
    EXPECT_EQ(form.RememberedSource, "Second");
    EXPECT_EQ(Count(DAT_IDENTITY, MSG_USERSELECT), 1u);
    EXPECT_EQ(Count(DAT_PARENT, MSG_CLOSEDSM), 0u); // left open, as the window does

    platform.Dialogs.AnswerMessageBox(plat::IDNO);
    platform.Dialogs.AnswerMessageBox(plat::IDOK);
    form.Run(&kv::TForm1::Acquire1Click);
    EXPECT_TRUE(platform.Dialogs.Errors().empty());
    EXPECT_EQ(Count(DAT_IDENTITY, MSG_USERSELECT), 1u);
}

TEST_F(MainFormScanTest, CancelledSelectionIsTheStateThreeError) {
    Script().sources = {"First", "Second"};
    Script().answers[fakedsm::Key(DAT_IDENTITY, MSG_USERSELECT)] = {TWRC_CANCEL};
    form.Run(&kv::TForm1::Acquire1Click);
    EXPECT_EQ(platform.Dialogs.Errors(),
              std::vector<std::string>{"Error from state: 3. Error type: 3\n"
                                       "The choice of a scanner source was cancelled."});
    EXPECT_TRUE(form.RememberedSource.empty());
}

// A transfer that fails with a condition: the error box keeps the numbers and
// names the condition on a line of its own.
struct FailedTransferCase {
    TW_UINT16 condition;
    const char* named; // words the second line must hold
};

class MainFormScanConditionTest : public MainFormScanTest,
                                  public ::testing::WithParamInterface<FailedTransferCase> {};

TEST_P(MainFormScanConditionTest, ErrorBoxNamesTheCondition) {
    const FailedTransferCase& c = GetParam();
    Script().answers[fakedsm::Key(DAT_IMAGENATIVEXFER, MSG_GET)] = {TWRC_FAILURE};
    Script().conditionCode = c.condition;
    form.Run(&kv::TForm1::Acquire1Click);
    const std::vector<std::string> errors = platform.Dialogs.Errors();
    ASSERT_EQ(errors.size(), 1u);
    const std::string numbers =
        "Error from state: 7. Error type: " + std::to_string(32768 + c.condition) + "\n";
    ASSERT_EQ(errors[0].substr(0, numbers.size()), numbers) << errors[0];
    EXPECT_NE(errors[0].find(c.named, numbers.size()), std::string::npos) << errors[0];
    EXPECT_EQ(errors[0].find('\n', numbers.size()), std::string::npos) << errors[0];
    EXPECT_TRUE(form.ResultImage->Empty());
}

INSTANTIATE_TEST_SUITE_P(Conditions, MainFormScanConditionTest,
                         ::testing::Values(FailedTransferCase{TWCC_PAPERJAM, "paper jam"},
                                           FailedTransferCase{TWCC_INTERLOCK, "cover is open"},
                                           FailedTransferCase{TWCC_NOMEDIA, "feeder is empty"},
                                           FailedTransferCase{TWCC_MAXCONNECTIONS, "busy"},
                                           FailedTransferCase{TWCC_CHECKDEVICEONLINE,
                                                              "input/output error"},
                                           FailedTransferCase{TWCC_LOWMEMORY, "memory"},
                                           FailedTransferCase{TWCC_DENIED, "denied"},
                                           FailedTransferCase{99, "condition 99"}));

} // namespace

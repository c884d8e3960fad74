// The main window's scanner commands against the scripted manager library,
// with the headless dialogs answering: the source chosen once and
// remembered, the prompt and "Scan finish", and the TWAIN error's message.
#include "FakeManagerScript.h"

#include "platform/headless/HeadlessPlatform.h"
#include "shell/MainForm.h"

#include <gtest/gtest.h>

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

TEST_F(MainFormScanTest, ClosingTheSourceWindowIsTheStateFiveErrorAndNothingElse) {
    Script().closeAtStart = true;
    form.Run(&kv::TForm1::Acquire1Click);
    const std::string message = "Error from state: 5. Error type: 3\nThe scan was cancelled.";
    EXPECT_EQ(platform.Dialogs.Errors(), std::vector<std::string>{message});
    EXPECT_TRUE(form.ResultImage->Empty());
    EXPECT_EQ(Texts(), std::vector<std::string>{message});
    // The clean-up still closed the source and the manager.
    EXPECT_EQ(Count(DAT_IDENTITY, MSG_CLOSEDS), 1u);
    EXPECT_EQ(Count(DAT_PARENT, MSG_CLOSEDSM), 1u);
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

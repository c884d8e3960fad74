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
    EXPECT_EQ(platform.Dialogs.Errors(),
              std::vector<std::string>{"Error from state: 5. Error type: 3"});
    EXPECT_TRUE(form.ResultImage->Empty());
    EXPECT_EQ(Texts(), std::vector<std::string>{"Error from state: 5. Error type: 3"});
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
              std::vector<std::string>{"Error from state: 3. Error type: 3"});
    EXPECT_TRUE(form.RememberedSource.empty());
}

} // namespace

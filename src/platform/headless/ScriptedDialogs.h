#pragma once
// Dialogs that answer from a script a test writes in advance. Every dialog
// shown is recorded with its texts (and whether the main window was visible
// at that moment). A message box or save dialog without a scripted answer
// raises EUnscriptedDialog and is recorded as a problem; answers left over
// are reported by UnusedAnswers(), which a test fixture checks at its end.
#include "platform/core/Dialogs.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace plat::headless {

class TEventLog;

// Deliberately not a plat::Exception, so that the shell's default handler
// does not turn a scripting mistake into an ordinary error box.
class EUnscriptedDialog : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

struct TShownDialog {
    enum TKind { MessageBox, Message, Error, SaveDialog };
    TKind Kind = MessageBox;
    std::string Text;               // message text (empty for the save dialog)
    std::string Caption;            // message box caption
    uint32_t Flags = 0;             // message box flags
    TSaveDialogRequest Request;     // save dialog only
    bool MainWindowVisible = false; // as the installed window host reported it
};

class TScriptedDialogs final : public IDialogs {
public:
    explicit TScriptedDialogs(TEventLog* log = nullptr) : log_(log) {}

    // Answers, used in order by the dialogs of their kind.
    void AnswerMessageBox(int button);
    void AnswerSaveDialog(const std::string& fileName, int filterIndex);
    void CancelSaveDialog();

    int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& message) override;
    TSaveDialogResult RunSaveDialog(const TSaveDialogRequest& request) override;

    const std::vector<TShownDialog>& Shown() const { return shown_; }
    // The texts of the error boxes shown, in order.
    std::vector<std::string> Errors() const;
    // One line per answer never asked for and per dialog shown without an
    // answer; empty when the script and the run agree.
    std::vector<std::string> UnusedAnswers() const;

private:
    void Record(TShownDialog dialog, const std::string& logEntry);
    TEventLog* log_;
    std::deque<int> messageBoxAnswers_;
    std::deque<TSaveDialogResult> saveAnswers_;
    std::vector<TShownDialog> shown_;
    std::vector<std::string> problems_;
};

} // namespace plat::headless

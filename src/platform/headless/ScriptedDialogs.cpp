/*
 * Answers wait in one queue per dialog kind, and each dialog takes the front of its own queue
 * after Record has stored it with the main window's visibility, taken from the installed window
 * host, and a log entry. A missing message box or save answer is kept in problems_ and raised, and
 * UnusedAnswers joins those problems with the answers still queued.
 */
#include "platform/headless/ScriptedDialogs.h"

#include "platform/core/Backends.h"
#include "platform/core/WindowHost.h"
#include "platform/headless/EventLog.h"

namespace plat::headless {

void TScriptedDialogs::AnswerMessageBox(int button) {
    messageBoxAnswers_.push_back(button);
}

void TScriptedDialogs::AnswerSaveDialog(const std::string& fileName, int filterIndex) {
    saveAnswers_.push_back({true, fileName, filterIndex});
}

void TScriptedDialogs::CancelSaveDialog() {
    saveAnswers_.push_back({false, "", 0});
}

// Called before any answer is looked up, so a dialog that then raises still appears in Shown().
void TScriptedDialogs::Record(TShownDialog dialog, const std::string& logEntry) {
    if (IWindowHost* host = Backends().WindowHost)
        dialog.MainWindowVisible = host->MainWindowVisible();
    shown_.push_back(std::move(dialog));
    if (log_) log_->Add(logEntry);
}

int TScriptedDialogs::MessageBox(const std::string& text, const std::string& caption,
                                 uint32_t flags) {
    TShownDialog shown;
    shown.Kind = TShownDialog::MessageBox;
    shown.Text = text;
    shown.Caption = caption;
    shown.Flags = flags;
    Record(shown, "message box: " + text);
    // Only the low four bits, the button set, are compared, so MB_OK combined with icon flags
    // still gets IDOK without a script.
    if (messageBoxAnswers_.empty()) {
        // An OK-only box has one answer; it needs no script.
        if ((flags & 0xF) == MB_OK) return IDOK;
        // Kept as well as thrown, so UnusedAnswers reports it even when the caller catches the
        // exception.
        problems_.push_back("message box without a scripted answer: " + text);
        throw EUnscriptedDialog("message box without a scripted answer: " + text);
    }
    // Taken in queue order, whatever the box's text or flags.
    const int answer = messageBoxAnswers_.front();
    messageBoxAnswers_.pop_front();
    return answer;
}

void TScriptedDialogs::ShowMessage(const std::string& text) {
    TShownDialog shown;
    shown.Kind = TShownDialog::Message;
    shown.Text = text;
    Record(shown, "message: " + text);
}

void TScriptedDialogs::ShowError(const std::string& message) {
    TShownDialog shown;
    shown.Kind = TShownDialog::Error;
    shown.Text = message;
    Record(shown, "error: " + message);
}

TSaveDialogResult TScriptedDialogs::RunSaveDialog(const TSaveDialogRequest& request) {
    TShownDialog shown;
    shown.Kind = TShownDialog::SaveDialog;
    shown.Request = request;
    Record(shown, "save dialog");
    if (saveAnswers_.empty()) {
        problems_.push_back("save dialog without a scripted answer");
        throw EUnscriptedDialog("save dialog without a scripted answer");
    }
    TSaveDialogResult answer = saveAnswers_.front();
    saveAnswers_.pop_front();
    return answer;
}

// Only ShowError calls count here, not message boxes.
std::vector<std::string> TScriptedDialogs::Errors() const {
    std::vector<std::string> errors;
    for (const auto& shown : shown_)
        if (shown.Kind == TShownDialog::Error) errors.push_back(shown.Text);
    return errors;
}

// Problems come first, then leftover message box answers, then leftover save answers, each in
// queue order.
std::vector<std::string> TScriptedDialogs::UnusedAnswers() const {
    std::vector<std::string> unused = problems_;
    for (int answer : messageBoxAnswers_)
        unused.push_back("unused message box answer " + std::to_string(answer));
    for (const auto& answer : saveAnswers_)
        unused.push_back(answer.Accepted ? "unused save dialog answer \"" + answer.FileName + "\""
                                         : "unused save dialog cancel");
    return unused;
}

} // namespace plat::headless

#pragma once
// Message boxes and the save dialog on Qt. The save dialog is Qt's own (never
// a portal or the desktop's native one, which may not report the chosen
// entry): the entries are the request's "description|pattern" pairs, shown by
// their descriptions; switching the entry changes the extension a name typed
// without one will get; the dialog does not ask before replacing a file (its
// caller asks about the file the chosen writer will write). It starts in the
// request's folder, else in the folder of the last accepted save, else in the
// user's Pictures folder, with the request's name proposed and its base part
// selected, so that typing replaces it.
#include "platform/core/Dialogs.h"

#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace plat {

class TQtDialogs final : public IDialogs {
public:
    // Boxes are owned by this window while it is visible (centred on it);
    // otherwise they stand alone, centred on the screen.
    void SetOwner(QWidget* owner) { owner_ = owner; }

    int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& message) override;
    TSaveDialogResult RunSaveDialog(const TSaveDialogRequest& request) override;

    // The filter text split into (description, pattern) pairs; a trailing
    // description without pattern is dropped. Empty fields are kept.
    static std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& filter);
    // The extension a name typed without one gets under a pattern: the first
    // "*.ext" of the pattern, or the default extension for "*.*" and the like.
    static std::string ExtensionFor(const std::string& pattern, const std::string& defaultExt);

private:
    QWidget* Parent() const;
    QWidget* owner_ = nullptr;
    std::string lastFolder_;
};

} // namespace plat

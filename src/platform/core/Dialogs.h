#pragma once
// Message boxes, the simple message dialog, the default exception handler's
// error box and the save dialog. The Qt backend shows real dialogs; the
// headless one answers from a script that a test sets up.
#include <cstdint>
#include <string>

namespace plat {

// Message box flags and results, as the platform numbers them.
constexpr uint32_t MB_OK = 0x0, MB_YESNO = 0x4, MB_ICONINFORMATION = 0x40, MB_ICONERROR = 0x10,
                   MB_ICONWARNING = 0x30, MB_DEFBUTTON2 = 0x100;
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

struct TSaveDialogRequest {
    std::string Filter;             // "description|pattern|description|pattern..."
    int FilterIndex = 1;            // 1-based entry shown first
    std::string FileName;           // name the dialog starts with (may be empty)
    std::string DefaultExt = "bmp"; // without the dot
    std::string InitialDir;         // empty: the backend's choice
};

struct TSaveDialogResult {
    bool Accepted = false;
    std::string FileName; // as completed by the dialog (extension added)
    int FilterIndex = 0;  // 1-based index of the chosen entry
};

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // Returns IDOK, IDYES, IDNO... as the button pressed.
    virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) = 0;
    // The simple message dialog (ShowMessage): text and an OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // The default exception handler's error box.
    virtual void ShowError(const std::string& message) = 0;
    virtual TSaveDialogResult RunSaveDialog(const TSaveDialogRequest& request) = 0;
};

} // namespace plat

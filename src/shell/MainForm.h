#pragma once
// The main window's logic: the two images every capture works on and the
// handlers of its buttons and menus. The window itself (widgets, toolkit) is
// built from MainFormLayout() by the toolkit part and calls these handlers
// through Run(); dialogs, the window's showing and hiding, the overlay and
// the screen are reached through the platform backends.
#include "platform/core/Bitmap.h"
#include "platform/core/Exceptions.h"
#include "twain/AcquireImage.h"

#include <memory>
#include <string>
#include <vector>

namespace kv {

class TForm2;

// The scanner component's reported error, with its numbers.
class ETwainError : public plat::Exception {
public:
    ETwainError(int32_t state, int32_t error);
    int32_t State, Error;
};

// The pages of the last scanning job, as the source delivered them (packed
// device-independent bitmaps), owned.
class TScanPages {
public:
    TScanPages() = default;
    ~TScanPages() { Clear(); }
    TScanPages(const TScanPages&) = delete;
    TScanPages& operator=(const TScanPages&) = delete;
    void Add(plat::HGLOBAL page) { pages_.push_back(page); }
    void Swap(TScanPages& other) { pages_.swap(other.pages_); }
    void Clear();
    size_t Count() const { return pages_.size(); }
    plat::HGLOBAL Page(size_t i) const { return pages_[i]; }
    // A copy of page i the caller owns.
    plat::HGLOBAL Copy(size_t i) const;

private:
    std::vector<plat::HGLOBAL> pages_;
};

class TForm1 {
public:
    TForm1();
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    static const char* Caption();
    // The About text: seven lines joined by line feed + carriage return.
    static const char* AboutText();

    // Start-up: removes a stale "TIFFRead.so" from ProgramFolder (the
    // program's folder unless set before), creates the
    // screen-sized ScreenImage and the empty ResultImage, scans the plug-in
    // folder, and creates the hidden overlay.
    void FormCreate();
    // Releases ResultImage, then ScreenImage.
    void FormDestroy();
    void ToolbarButton972Click(); // "Close"
    void ToolbarButton973Click(); // "About"
    void AeraScreenshot1Click();  // "Area Screenshot"
    void Fullscreen1Click();      // "Full screen"
    void Acquire1Click();         // "Acquire"
    void Savescanresultnew1Click();
    void SelectTwainSource1Click();
    // The scanner component's error event: raises ETwainError "Error from
    // state: S. Error type: E" with a second line that names the condition.
    void acquireImg1TwainError(twain::TAcquireImage& sender, int32_t state, int32_t error);
    // Save dialog and dispatch (Yes at the prompt); copy to the clipboard (No).
    void SaveButtonClick();
    void CopyButtonClick();

    // Runs a handler inside the default exception handler: an exception's
    // message goes to the error box, the command ends, the program goes on.
    void Run(void (TForm1::*handler)());

    static int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
    static int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

    std::unique_ptr<plat::TBitmap> ScreenImage, ResultImage;
    // What ResultImage is and when it was taken ("Screenshot 2026-12-13
    // 21-34-07"): the save dialog proposes it as the file's name.
    std::string ResultTitle;
    std::string RememberedSource;
    bool CheckBox1Checked = true;
    // Every page of the last scanning job while ResultImage is its last
    // page; empty once another capture replaced it. Saving writes all of
    // them: into one document when the chosen entry is the PDF or TIFF
    // writer, else one file a page with the page number before the
    // extension.
    TScanPages ScanPages;
    // The overlay of the area selection; created by FormCreate, hidden.
    std::unique_ptr<TForm2> Form2;
    // The scanner component with the form's settings.
    twain::TAcquireImage acquireImg1;

    // The program's folder (with a trailing "/"), where the plug-in modules
    // and a stale "TIFFRead.so" lie.
    std::string ProgramFolder;

    // What the save dialog keeps between saves: the folder it starts in
    // (empty: the user's Pictures folder) and the entry chosen last.
    std::string LastSaveFolder;
    int LastFilterIndex = 1;

private:
    void SaveOrCopyPrompt();
    void SaveScanPages(const std::string& fileName, int filterIndex);
    // Asks before an existing file is replaced; true to go on.
    bool ConfirmReplace(const std::string& fileName);
};

extern const char* const SaveOrCopyText;     // "Save to file (YES) or Clipboard (NO)"
extern const char* const ManagerMissingText; // "Error to load TWAIN_32.DLL"

} // namespace kv

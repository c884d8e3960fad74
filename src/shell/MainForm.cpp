#include "shell/MainForm.h"

#include "platform/core/Backends.h"
#include "platform/core/Clipboard.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/MessageLoop.h"
#include "platform/core/Screen.h"
#include "platform/core/WindowHost.h"
#include "shell/MainFormLayout.h"
#include "shell/PictureTitle.h"
#include "shell/PluginHooks.h"
#include "shell/SaveDispatch.h"
#include "shell/ScanForm.h"
#include "shell/ScreenGrabber.h"
#include "shell/UserFolders.h"
#include "twain/TwainErrorText.h"

#include <ctime>

namespace kv {

const char* const SaveOrCopyText = "Save to file (YES) or Clipboard (NO)";
const char* const ManagerMissingText = "Error to load TWAIN_32.DLL";
const char* const ConfirmReplaceCaption = "Confirm Save As";

namespace {
constexpr const char* InformationCaption = "Information";
constexpr uint32_t InformationOk = plat::MB_OK | plat::MB_ICONINFORMATION;
// Lets the screen repaint without our window before it is read.
constexpr uint32_t HidePause = 500;

void Inform(const std::string& text) {
    plat::DialogsBackend().MessageBox(text, InformationCaption, InformationOk);
}

// Brings the main window (and its taskbar entry) back when a capture ends,
// also when it ends by an exception: a window left hidden could not be
// reached again.
class TShowAgain {
public:
    TShowAgain() : host_(plat::WindowHostBackend()) { host_.HideMainWindow(); }
    ~TShowAgain() {
        if (!shown_) host_.ShowMainWindow();
    }
    TShowAgain(const TShowAgain&) = delete;
    TShowAgain& operator=(const TShowAgain&) = delete;
    void ShowNow() {
        shown_ = true;
        host_.ShowMainWindow();
    }

private:
    plat::IWindowHost& host_;
    bool shown_ = false;
};

std::string FolderOf(const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : fileName.substr(0, slash);
}
} // namespace

TForm1::TForm1() {
    acquireImg1.SetAppVersionMajorNum(0);
    acquireImg1.SetAppVersionMinorNum(32);
    acquireImg1.SetAppInfo("Korvalet 1.3x");
    acquireImg1.SetAppManufacturer("Tolvomirak");
    acquireImg1.SetAppProductFamily("Korvalet");
    acquireImg1.SetAppProductName("Korvalet");
    acquireImg1.SetLanguage(0);
    acquireImg1.SetCountry(0);
    acquireImg1.OnTwainError = [this](twain::TAcquireImage& sender, int32_t state, int32_t error) {
        acquireImg1TwainError(sender, state, error);
    };
}
TForm1::~TForm1() = default;

const char* TForm1::Caption() {
    return MainFormLayout().Caption;
}

const char* TForm1::AboutText() {
    // Line breaks are line feed then carriage return, in that order.
    return "Korvalet 1.38 (c) 2002-2026 Tolvomirak\n\r"
           "With this program you can create a easy screenshot.\n\r"
           "Supported formats: BMP,JPG,GIF,PNG and more.\n\r"
           "If you have a Twain/WIA Scanner (Camera) then can you use can this Twainscan.\n\r"
           "The internal TWAIN/WIA run from Windows 98 and higher only.\n\r"
           "EMAIL:on my site\n\r"
           "URL:https://korvalet.example.org/";
}

void TForm1::FormCreate() {
    if (ProgramFolder.empty()) ProgramFolder = plat::ProgramDirectory();
    const std::string& folder = ProgramFolder;
    // A stale reader module of an old version would be taken for a plug-in.
    if (plat::FileExists(folder + "TIFFRead.so")) plat::DeleteFile(folder + "TIFFRead.so");
    RememberedSource.clear();
    ScreenImage = std::make_unique<plat::TBitmap>();
    ScreenImage->SetWidth(plat::Screen().Width);
    ScreenImage->SetHeight(plat::Screen().Height);
    ResultImage = std::make_unique<plat::TBitmap>();
    ScanPluginFolder(folder);
    Form2 = std::make_unique<TForm2>(ScreenImage);
}

void TForm1::FormDestroy() {
    ResultImage.reset();
    ScreenImage.reset();
}

void TForm1::Run(void (TForm1::*handler)()) {
    try {
        (this->*handler)();
    } catch (const std::exception& e) {
        plat::DialogsBackend().ShowError(e.what());
    }
}

void TForm1::ToolbarButton972Click() {
    plat::WindowHostBackend().CloseMainWindow();
}

void TForm1::ToolbarButton973Click() {
    Inform(AboutText());
}

void TForm1::SaveOrCopyPrompt() {
    const int answer = plat::DialogsBackend().MessageBox(SaveOrCopyText, InformationCaption,
                                                         plat::MB_YESNO | plat::MB_ICONINFORMATION);
    if (answer == plat::IDYES)
        SaveButtonClick();
    else
        CopyButtonClick();
}

void TForm1::AeraScreenshot1Click() {
    TShowAgain window;
    plat::Sleep(HidePause);
    FreezeScreen(plat::ScreenBackend(), *ScreenImage);
    Form2->ShowModal();
    // A cancelled selection ends the command: nothing cropped, no prompt.
    if (Form2->Cancelled) return;
    if (Form2->StartX != Form2->EndX && Form2->StartY != Form2->EndY) {
        CropSelection(*ScreenImage, *ResultImage, *Form2);
        ResultTitle = PictureTitle("Screenshot", std::time(nullptr));
    }
    window.ShowNow();
    SaveOrCopyPrompt();
}

void TForm1::Fullscreen1Click() {
    // The window stays hidden through the prompt and the save dialog.
    TShowAgain window;
    plat::Sleep(HidePause);
    {
        const std::unique_ptr<plat::TBitmap> screen = CaptureFullScreen(plat::ScreenBackend());
        ResultImage->Assign(*screen);
        ResultTitle = PictureTitle("Screenshot", std::time(nullptr));
    }
    SaveOrCopyPrompt();
}

void TForm1::Acquire1Click() {
    if (!acquireImg1.LoadManager()) {
        plat::DialogsBackend().ShowMessage(ManagerMissingText);
        return;
    }
    std::unique_ptr<plat::TBitmap> acquired;
    {
        // Closes and unloads the manager on every way out, the TWAIN error's
        // exception included.
        struct TCloseManager {
            twain::TAcquireImage& acquire;
            ~TCloseManager() {
                acquire.CloseManager();
                acquire.UnloadManager();
            }
        } closeManager{acquireImg1};
        acquireImg1.OpenManager();
        const auto names = acquireImg1.GetSourceNames();
        if (RememberedSource.empty() && names && !names->empty()) {
            if (names->size() >= 2)
                RememberedSource = acquireImg1.SelectSource();
            else
                RememberedSource = names->front();
        }
        acquireImg1.SelectSourceByName(RememberedSource);
        acquireImg1.SHOWhideUI = CheckBox1Checked;
        acquireImg1.OpenSource();
        acquireImg1.AcquireBitmap(acquired);
    }
    // A page the scanner ended early is kept as far as it came; the closing
    // message says so.
    std::string finished = "Scan finish";
    if (const auto& shortPage = acquireImg1.ShortPage(); shortPage && acquired)
        finished += "\nThe scanner ended the page early: " + std::to_string(shortPage->Lines) +
                    " of " + std::to_string(shortPage->AnnouncedLines) + " lines came.";
    if (acquired) {
        ResultImage = std::move(acquired);
        ResultTitle = PictureTitle("Scan", std::time(nullptr));
    }
    SaveOrCopyPrompt();
    Inform(finished);
}

void TForm1::Savescanresultnew1Click() {
    SaveButtonClick();
}

void TForm1::SelectTwainSource1Click() {
    RememberedSource.clear();
    if (!acquireImg1.LoadManager()) return;
    // The manager stays open and loaded; the next acquisition loads and opens
    // it again.
    acquireImg1.OpenManager();
    RememberedSource = acquireImg1.SelectSource();
    acquireImg1.SelectSourceByName(RememberedSource);
}

void TForm1::acquireImg1TwainError(twain::TAcquireImage&, int32_t state, int32_t error) {
    throw plat::Exception(twain::TwainErrorMessage(state, error));
}

void TForm1::SaveButtonClick() {
    plat::TSaveDialogRequest request;
    request.FileName.clear();
    request.Filter = SaveDialogFilter();
    if (!ResultImage || ResultImage->Empty()) {
        Inform("Nothing found to save!");
        return;
    }
    request.FilterIndex = LastFilterIndex;
    request.DefaultExt = "bmp";
    request.InitialDir = LastSaveFolder.empty() ? PicturesFolder() : LastSaveFolder;
    request.FileName = ProposedFileName(
        ResultTitle.empty() ? PictureTitle("Picture", std::time(nullptr)) : ResultTitle,
        request.Filter, request.FilterIndex);
    std::string fileName;
    int filterIndex = 0;
    for (;;) {
        const plat::TSaveDialogResult answer = plat::DialogsBackend().RunSaveDialog(request);
        if (!answer.Accepted) return;
        LastFilterIndex = filterIndex = answer.FilterIndex;
        fileName = CompleteFileName(answer.FileName, request.Filter, filterIndex);
        if (const std::string folder = FolderOf(fileName); !folder.empty()) LastSaveFolder = folder;
        // The question names the file the entry's writer would replace,
        // which may differ from the name chosen (".TIF" for TIFF...).
        const std::string written = SavedFileName(fileName, filterIndex);
        if (written.empty() || !plat::FileExists(written) || ConfirmReplace(written)) break;
        // "No": back to the dialog, as the user left it.
        request.FileName = answer.FileName;
        request.FilterIndex = filterIndex;
        request.InitialDir = LastSaveFolder;
    }
    SaveResultImage(*ResultImage, fileName, filterIndex);
}

bool TForm1::ConfirmReplace(const std::string& fileName) {
    // No is the default, so a hasty Return loses nothing.
    return plat::DialogsBackend().MessageBox(
               fileName + " already exists.\nDo you want to replace it?", ConfirmReplaceCaption,
               plat::MB_YESNO | plat::MB_ICONWARNING | plat::MB_DEFBUTTON2) == plat::IDYES;
}

void TForm1::CopyButtonClick() {
    if (!ResultImage || ResultImage->Empty()) {
        Inform("Nothing in the Clipboard!");
        return;
    }
    plat::CopyBitmapToClipboard(*ResultImage);
}

} // namespace kv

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
#include "shell/PageFileNames.h"
#include "shell/PictureTitle.h"
#include "shell/PluginHooks.h"
#include "shell/SaveDispatch.h"
#include "shell/ScanDocument.h"
#include "shell/ScanForm.h"
#include "shell/ScreenGrabber.h"
#include "shell/UserFolders.h"
#include "twain/DibBitmap.h"
#include "twain/TwainErrorText.h"

#include <cstring>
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

ETwainError::ETwainError(int32_t state, int32_t error)
    : plat::Exception(twain::TwainErrorMessage(state, error)), State(state), Error(error) {}

void TScanPages::Clear() {
    for (plat::HGLOBAL page : pages_)
        plat::GlobalFree(page);
    pages_.clear();
}

plat::HGLOBAL TScanPages::Copy(size_t i) const {
    const size_t size = plat::GlobalSize(pages_[i]);
    plat::HGLOBAL copy = plat::GlobalAlloc(plat::GHND, size);
    if (!copy) throw plat::EOutOfMemory("Out of memory");
    std::memcpy(plat::GlobalLock(copy), plat::GlobalLock(pages_[i]), size);
    plat::GlobalUnlock(pages_[i]);
    plat::GlobalUnlock(copy);
    return copy;
}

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
        ScanPages.Clear();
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
        ScanPages.Clear();
        ResultTitle = PictureTitle("Screenshot", std::time(nullptr));
    }
    SaveOrCopyPrompt();
}

void TForm1::Acquire1Click() {
    if (!acquireImg1.LoadManager()) {
        plat::DialogsBackend().ShowMessage(ManagerMissingText);
        return;
    }
    // Every page of the job comes to the form as it arrives; a failure on a
    // later page leaves the earlier ones here.
    TScanPages pages;
    acquireImg1.OnImage = [&pages](plat::HGLOBAL& image, int) {
        pages.Add(image);
        image = nullptr;
    };
    std::string failure;
    {
        // Closes and unloads the manager on every way out, the TWAIN error's
        // exception included.
        struct TCloseManager {
            twain::TAcquireImage& acquire;
            ~TCloseManager() {
                acquire.OnImage = nullptr;
                acquire.CloseManager();
                acquire.UnloadManager();
            }
        } closeManager{acquireImg1};
        try {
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
            std::unique_ptr<plat::TBitmap> unused; // the pages came through OnImage
            acquireImg1.AcquireBitmap(unused);
        } catch (const ETwainError& e) {
            // The user's Cancel in the source's window (or the source
            // closing it): the user chose to stop, so no error box. Pages
            // that came before stay.
            const bool cancelled = e.Error == TWRC_CANCEL && e.State >= 5;
            if (pages.Count() == 0) {
                if (cancelled) return;
                throw;
            }
            if (!cancelled)
                failure = "Page " + std::to_string(pages.Count() + 1) + " failed: " + e.Message();
        }
    }
    if (pages.Count() == 0) {
        // A source that ended the job without a page: nothing changes.
        SaveOrCopyPrompt();
        Inform("Scan finish");
        return;
    }
    // A page the scanner ended early is kept as far as it came; the closing
    // message says so.
    std::string finished = "Scan finish";
    if (pages.Count() > 1)
        finished += "\n" + std::to_string(pages.Count()) + " pages were scanned.";
    if (const auto& shortPage = acquireImg1.ShortPage(); shortPage && failure.empty())
        finished += "\nThe scanner ended the page early: " + std::to_string(shortPage->Lines) +
                    " of " + std::to_string(shortPage->AnnouncedLines) + " lines came.";
    auto last = std::make_unique<plat::TBitmap>();
    twain::LoadDeviceBitmapFromDib(pages.Page(pages.Count() - 1), *last);
    ResultImage = std::move(last);
    ResultTitle = PictureTitle("Scan", std::time(nullptr));
    ScanPages.Clear();
    ScanPages.Swap(pages);
    SaveOrCopyPrompt();
    if (!failure.empty()) {
        const size_t kept = ScanPages.Count();
        plat::DialogsBackend().ShowError(
            failure + "\n" +
            (kept == 1 ? std::string("Page 1 is kept.")
                       : "Pages 1 to " + std::to_string(kept) + " are kept."));
        return;
    }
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
    throw ETwainError(state, error);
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
        std::string written = SavedFileName(fileName, filterIndex);
        const TSaveWriter writer = WriterForIndex(filterIndex, LibraryEntryCount());
        // Pages in files of their own: the first page's file is asked about.
        if (ScanPages.Count() > 1 && writer != TSaveWriter::Pdf && writer != TSaveWriter::Tiff &&
            !written.empty())
            written = SavedFileName(NumberedFileName(fileName, 1), filterIndex);
        if (written.empty() || !plat::FileExists(written) || ConfirmReplace(written)) break;
        // "No": back to the dialog, as the user left it.
        request.FileName = answer.FileName;
        request.FilterIndex = filterIndex;
        request.InitialDir = LastSaveFolder;
    }
    if (ScanPages.Count() > 1) {
        SaveScanPages(fileName, filterIndex);
        return;
    }
    SaveResultImage(*ResultImage, fileName, filterIndex);
}

void TForm1::SaveScanPages(const std::string& fileName, int filterIndex) {
    const TSaveWriter writer = WriterForIndex(filterIndex, LibraryEntryCount());
    if (writer == TSaveWriter::Pdf || writer == TSaveWriter::Tiff) {
        TScanDocument document(SavedFileName(fileName, filterIndex),
                               writer == TSaveWriter::Pdf ? TDocumentKind::Pdf
                                                          : TDocumentKind::Tiff,
                               TScanDocumentOptions{});
        for (size_t i = 0; i < ScanPages.Count(); ++i)
            document.AddPage(ScanPages.Copy(i));
        document.Commit();
        return;
    }
    // One file a page: "scan.png" gives "scan-1.png", "scan-2.png"...
    for (size_t i = 0; i < ScanPages.Count(); ++i) {
        plat::TBitmap page;
        twain::LoadDeviceBitmapFromDib(ScanPages.Page(i), page);
        SaveResultImage(page, NumberedFileName(fileName, int(i) + 1), filterIndex);
    }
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

/*
 * The application side of a TWAIN scan: TAcquireImage loads the manager library beside the program
 * (or takes an entry point in-process), opens it with a parent link that routes the manager's
 * posts and memory blocks to the platform's message loop and global blocks, picks and opens a
 * source, sets capabilities, then enables the source and pumps the message loop until the
 * transfers end. Every request goes through Call, with appId_ as origin and sourceId_ as
 * destination for source requests. Native transfers arrive as global blocks: earlier pages of a
 * job wait in kept_ for TakeImages, and the last goes to the caller, to the hand-over clipboard or
 * into a bitmap. Failures are reported through OnTwainError with a state number. The calls expect
 * the order load, OpenManager, select, OpenSource, capabilities, EnableAndWait or an Acquire
 * method, CloseManager.
 */
#include "twain/AcquireImage.h"

#include "platform/core/Backends.h"
#include "platform/core/Bitmap.h"
#include "platform/core/Clipboard.h"
#include "platform/core/Files.h"
#include "platform/core/MessageLoop.h"
#include "platform/core/Modules.h"
#include "platform/headless/MemoryClipboard.h"
#include "twain/DibBitmap.h"

#include <cstring>

namespace twain {

// The manager reads our queued messages through the TW_HOSTMSG view.
static_assert(sizeof(plat::MSG) == sizeof(TW_HOSTMSG));
// Equal sizes could still hide moved fields; these offsets pin the three fields the manager reads
// through event_.pEvent, so a change to either struct stops the build rather than passing shifted
// messages.
static_assert(offsetof(plat::MSG, message) == offsetof(TW_HOSTMSG, message));
static_assert(offsetof(plat::MSG, wParam) == offsetof(TW_HOSTMSG, wParam));
static_assert(offsetof(plat::MSG, lParam) == offsetof(TW_HOSTMSG, lParam));

namespace {

// The context is the message loop placed in the link by OpenManager, so a post lands in the same
// queue that EnableAndWait reads.
void HostPost(void* context, void* window, TW_UINT32 message, uintptr_t wParam, intptr_t lParam) {
    static_cast<plat::IMessageLoop*>(context)->PostMessage(static_cast<plat::HWND>(window), message,
                                                           wParam, lParam);
}
// Handing the manager the platform's global-block calls means that blocks it allocates, such as a
// transferred image, are ones this code can size and free with plat::GlobalFree.
TW_HANDLE HostAlloc(size_t bytes) {
    return plat::GlobalAlloc(plat::GHND, bytes);
}
void* HostLock(TW_HANDLE block) {
    return plat::GlobalLock(static_cast<plat::HGLOBAL>(block));
}
void HostUnlock(TW_HANDLE block) {
    plat::GlobalUnlock(static_cast<plat::HGLOBAL>(block));
}
size_t HostBlockSize(TW_HANDLE block) {
    return plat::GlobalSize(static_cast<plat::HGLOBAL>(block));
}
void HostFree(TW_HANDLE block) {
    plat::GlobalFree(static_cast<plat::HGLOBAL>(block));
}

// The rows of a packed device-independent bitmap (its header's height,
// negative for top-down rows); -1 when the block holds no header.
int32_t DibLines(plat::HGLOBAL block) {
    // The height is the 32-bit field at byte 8 of the header, so 12 bytes are needed. A top-down
    // height of -1100 gives 1100; INT32_MIN has no positive value and counts as no header.
    if (!block || plat::GlobalSize(block) < 12) return -1;
    const auto* bytes = static_cast<const uint8_t*>(plat::GlobalLock(block));
    if (!bytes) return -1;
    int32_t height;
    std::memcpy(&height, bytes + 8, 4);
    plat::GlobalUnlock(block);
    return height == INT32_MIN ? -1 : (height < 0 ? -height : height);
}

} // namespace

// The field is zeroed first and at most one byte less than its size is copied, so the last byte
// stays zero and longer text is cut.
void SetIdentityText(TW_STR32& field, const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// strnlen bounds the read to the field, so a field with no zero yields all of its bytes.
std::string IdentityText(const TW_STR32& field) {
    return std::string(field, strnlen(field, sizeof field));
}

// Until SetHandOverClipboard is given one, pictures pass through the private memory clipboard
// created here.
TAcquireImage::TAcquireImage()
    // The hand-over is the process's own business: the user's clipboard
    // holds the user's data.
    : ownHandOver_(std::make_unique<plat::headless::TMemoryClipboard>()),
      handOver_(ownHandOver_.get()) {
    SetAppInfo("Twain Freeware Component");
    SetAppManufacturer("none");
    SetAppProductFamily("none");
    SetAppProductName("none");
}

TAcquireImage::~TAcquireImage() {
    ReleaseKeptImages();
}

// A null clipboard restores the private one.
void TAcquireImage::SetHandOverClipboard(plat::IClipboard* clipboard) {
    handOver_ = clipboard ? clipboard : ownHandOver_.get();
}

// Null handles are ignored, so every path can hand over the caller's slot whether or not it holds
// a page.
void TAcquireImage::KeepImage(plat::HGLOBAL image) {
    if (image) kept_.push_back(image);
}

// The destructor and each new job call this, so pages a caller wants must be taken with TakeImages
// first.
void TAcquireImage::ReleaseKeptImages() {
    for (plat::HGLOBAL image : kept_)
        plat::GlobalFree(image);
    kept_.clear();
}

// The swap leaves kept_ empty: the returned blocks are the caller's to free and are no longer
// released here.
std::vector<plat::HGLOBAL> TAcquireImage::TakeImages() {
    std::vector<plat::HGLOBAL> images;
    images.swap(kept_);
    return images;
}

std::string TAcquireImage::AppInfo() const {
    return IdentityText(appId_.Version.Info);
}
void TAcquireImage::SetAppInfo(const std::string& text) {
    SetIdentityText(appId_.Version.Info, text);
}
std::string TAcquireImage::AppManufacturer() const {
    return IdentityText(appId_.Manufacturer);
}
void TAcquireImage::SetAppManufacturer(const std::string& text) {
    SetIdentityText(appId_.Manufacturer, text);
}
std::string TAcquireImage::AppProductFamily() const {
    return IdentityText(appId_.ProductFamily);
}
void TAcquireImage::SetAppProductFamily(const std::string& text) {
    SetIdentityText(appId_.ProductFamily, text);
}
std::string TAcquireImage::AppProductName() const {
    return IdentityText(appId_.ProductName);
}
void TAcquireImage::SetAppProductName(const std::string& text) {
    SetIdentityText(appId_.ProductName, text);
}

// Unloading first means a failed load leaves no earlier manager in use. False is also returned
// when the module loads but DSM_Entry resolves to null.
bool TAcquireImage::LoadManager() {
    UnloadManager();
    // Only beside the program: a bare name would let the loader search its
    // path, where no file can be checked before its code runs.
    const std::string path = plat::ProgramDirectory() + kManagerLibrary;
    plat::TLoadedModule loaded = plat::TModule::Load(path, "DSM_Entry");
    if (!loaded.Module) {
        managerRefusal_ = path + " skipped: " + loaded.Why;
        return false;
    }
    managerRefusal_.clear();
    library_ = std::move(loaded.Module);
    entry_ = reinterpret_cast<DSMENTRYPROC>(library_->Symbol("DSM_Entry"));
    return entry_ != nullptr;
}

// An entry linked into the process replaces any loaded library; a null entry leaves inProcess_
// false.
void TAcquireImage::UseManagerEntry(DSMENTRYPROC entry) {
    UnloadManager();
    entry_ = entry;
    inProcess_ = entry != nullptr;
}

// The result is Loaded() taken after entry_ is cleared and before the library and the in-process
// flag are dropped.
bool TAcquireImage::UnloadManager() {
    entry_ = nullptr;
    const bool loaded = Loaded();
    inProcess_ = false;
    library_.reset();
    return loaded;
}

// Manager requests pass a null destination and source requests &sourceId_; callers check Loaded()
// or entry_ before reaching here.
TW_UINT16 TAcquireImage::Call(pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                              TW_MEMREF data) {
    return entry_(&appId_, dest, dg, dat, msg, data);
}

// Without a handler the error is only returned, never reported.
void TAcquireImage::Report(int32_t state, int32_t error) {
    if (OnTwainError) OnTwainError(*this, state, error);
}

// Cleared before each identity request, so a request that fails leaves no earlier source's name
// behind.
void TAcquireImage::ClearSourceId() {
    sourceId_.Id = 0;
    std::memset(sourceId_.ProductName, 0, sizeof sourceId_.ProductName);
}

// Never 0: 1 without an entry or without a condition, the status request's own code when it fails,
// else 32768 plus the condition, so condition 4 gives 32772.
int32_t TAcquireImage::GetConditionCode() {
    if (!entry_) return 1;
    TW_STATUS status{};
    const TW_UINT16 rc = Call(nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    if (rc != TWRC_SUCCESS) return rc;
    if (status.ConditionCode != 0) return 32768 + status.ConditionCode;
    return 1;
}

// Returns 1 without a report when nothing is loaded; 0 means the manager opened.
int32_t TAcquireImage::OpenManager() {
    if (!Loaded()) return 1;
    if (!entry_) {
        Report(2, 1);
        return 1;
    }
    // The Id is cleared so the manager assigns the identity on open.
    appId_.Id = 0;
    appId_.ProtocolMajor = 1;
    appId_.ProtocolMinor = 8;
    appId_.SupportedGroups = DG_IMAGE;
    // The program has no system window the manager could post to; the parent
    // handle is our link to the message queue (the active window has none).
    plat::IMessageLoop& loop = plat::MessageLoopBackend();
    parent_ = TW_HOSTLINK{
        TW_HOSTLINK_MAGIC, sizeof(TW_HOSTLINK), &loop,         nullptr, HostPost, HostAlloc,
        HostLock,          HostUnlock,          HostBlockSize, HostFree};
    // A plain failure is replaced by its condition code before the state-2 report.
    int32_t result = Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent_);
    if (result == TWRC_FAILURE) result = GetConditionCode();
    if (result != 0) Report(2, result);
    return result;
}

// Not loaded yields an empty name with no report; a failed request yields an empty name after a
// state-3 report.
std::string TAcquireImage::SelectSource(bool defaultSource) {
    if (!Loaded()) return {};
    ClearSourceId();
    const TW_UINT16 rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY,
                              defaultSource ? MSG_GETDEFAULT : MSG_USERSELECT, &sourceId_);
    if (rc == TWRC_SUCCESS) return IdentityText(sourceId_.ProductName);
    Report(3, rc);
    return {};
}

// The names are gathered by one MSG_GETFIRST and then MSG_GETNEXT until a request stops
// succeeding.
std::optional<std::vector<std::string>> TAcquireImage::GetSourceNames() {
    if (!Loaded()) return std::nullopt;
    ClearSourceId();
    const TW_UINT16 rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &sourceId_);
    if (rc != TWRC_SUCCESS && OnTwainError) {
        Report(3, rc);
        return std::nullopt;
    }
    std::vector<std::string> names{IdentityText(sourceId_.ProductName)};
    while (Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &sourceId_) == TWRC_SUCCESS)
        names.push_back(IdentityText(sourceId_.ProductName));
    return names;
}

// An empty name asks the user to choose; otherwise the list is walked until a product name matches
// exactly.
int32_t TAcquireImage::SelectSourceByName(const std::string& name) {
    if (!Loaded()) return 1;
    ClearSourceId();
    int32_t result;
    if (name.empty()) {
        result = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &sourceId_);
    } else {
        result = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &sourceId_);
        // The list ends when MSG_GETNEXT stops succeeding (end of list or a
        // failure): that result is what a missing name reports.
        while (result == TWRC_SUCCESS && IdentityText(sourceId_.ProductName) != name)
            result = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &sourceId_);
    }
    if (result != 0) Report(3, result);
    return result;
}

// Once open, the source is asked for any number of transfers through a one-value container that is
// freed right after the request; the result is 0 only when that setting, or its read-back,
// succeeds.
int32_t TAcquireImage::OpenSource() {
    if (!Loaded()) return 1;
    int32_t result = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &sourceId_);
    if (result != TWRC_SUCCESS) {
        if (result == TWRC_FAILURE) result = GetConditionCode();
    } else {
        capability_.Cap = CAP_XFERCOUNT;
        capability_.ConType = TWON_ONEVALUE;
        plat::HGLOBAL block = plat::GlobalAlloc(plat::GHND, sizeof(TW_ONEVALUE));
        if (auto* one = static_cast<TW_ONEVALUE*>(plat::GlobalLock(block))) {
            one->ItemType = TWTY_INT16;
            one->Item = 0xFFFFFFFFu; // -1: any number of images
            plat::GlobalUnlock(block);
        }
        capability_.hContainer = block;
        result = Call(&sourceId_, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability_);
        plat::GlobalFree(block);
        capability_.hContainer = nullptr;
        // The source kept another value: the container it returns is read and freed, and that
        // request's result replaces the set's.
        if (result == TWRC_CHECKSTATUS) {
            capability_.Cap = CAP_XFERCOUNT;
            capability_.ConType = TWON_DONTCARE16;
            capability_.hContainer = nullptr;
            result = Call(&sourceId_, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability_);
            plat::GlobalFree(static_cast<plat::HGLOBAL>(capability_.hContainer));
            capability_.hContainer = nullptr;
            if (result == TWRC_FAILURE) result = GetConditionCode();
        }
        // Catches a failure of the set itself; a read-back failure was converted above.
        if (result == TWRC_FAILURE) result = GetConditionCode();
    }
    if (result != 0) Report(4, result);
    return result;
}

// The container is the item type's two bytes followed by the item's bytes. It is freed right after
// the request whatever the result, and a failure becomes its condition code before the state-4
// report.
int32_t TAcquireImage::SetCapability(TW_UINT16 cap, TW_UINT16 itemType, const void* item,
                                     size_t bytes) {
    if (!Loaded()) return 1;
    plat::HGLOBAL block = plat::GlobalAlloc(plat::GHND, sizeof(TW_UINT16) + bytes);
    if (!block) {
        Report(4, 1);
        return 1;
    }
    auto* container = static_cast<uint8_t*>(plat::GlobalLock(block));
    std::memcpy(container, &itemType, sizeof itemType);
    std::memcpy(container + sizeof itemType, item, bytes);
    plat::GlobalUnlock(block);
    TW_CAPABILITY capability{};
    capability.Cap = cap;
    capability.ConType = TWON_ONEVALUE;
    capability.hContainer = block;
    int32_t result = Call(&sourceId_, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    plat::GlobalFree(block);
    if (result == TWRC_FAILURE) result = GetConditionCode();
    if (result != 0) Report(4, result);
    return result;
}

// The fixed-point value fills the start of a 32-bit item, as the other one-value settings do; only
// the X resolution is set.
int32_t TAcquireImage::SetResolution(double dotsPerInch) {
    const TW_FIX32 value = ToFix32(dotsPerInch);
    TW_UINT32 item = 0; // a 32-bit item, the fixed-point value in its first bytes
    std::memcpy(&item, &value, sizeof value);
    return SetCapability(ICAP_XRESOLUTION, TWTY_FIX32, &item, sizeof item);
}

// The 16-bit type is widened into a 32-bit item while the item type stays TWTY_UINT16.
int32_t TAcquireImage::SetPixelType(TW_UINT16 pixelType) {
    const TW_UINT32 item = pixelType;
    return SetCapability(ICAP_PIXELTYPE, TWTY_UINT16, &item, sizeof item);
}

int32_t TAcquireImage::SetFrame(const TW_FRAME& inches) {
    return SetCapability(ICAP_FRAMES, TWTY_FRAME, &inches, sizeof inches);
}

int32_t TAcquireImage::SetFeederEnabled(bool enabled) {
    const TW_UINT32 item = enabled ? 1 : 0;
    return SetCapability(CAP_FEEDERENABLED, TWTY_BOOL, &item, sizeof item);
}

// The sign is carried into the upper half: -1 becomes 0xFFFF | 0xFFFF0000 = 0xFFFFFFFF, while 5
// stays 0x00000005.
int32_t TAcquireImage::SetTransferCount(int16_t count) {
    const auto item = TW_UINT32(uint16_t(count)) | (count < 0 ? 0xFFFF0000u : 0u);
    return SetCapability(CAP_XFERCOUNT, TWTY_INT16, &item, sizeof item);
}

// done starts true, so only a page with more pending keeps the wait loop going. image holds the
// previous page on entry and the newest on return.
int32_t TAcquireImage::TransferImage(plat::HGLOBAL& image, bool& done) {
    done = true;
    // The length the source announces for the image, to tell a page that
    // came whole from one it ended early. Optional: a source that does not
    // answer announces nothing.
    TW_IMAGEINFO info{};
    // A failed info request leaves 0, which no page is judged short against.
    const int32_t announced =
        Call(&sourceId_, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) == TWRC_SUCCESS ? info.ImageLength
                                                                                  : 0;
    TW_HANDLE received = nullptr;
    const TW_UINT16 rc = Call(&sourceId_, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &received);
    TW_PENDINGXFERS pending{};
    switch (rc) {
    case TWRC_XFERDONE: {
        // Every image of a job is kept: a feeder's earlier pages wait for the
        // caller while the last one becomes the job's image.
        KeepImage(image);
        image = static_cast<plat::HGLOBAL>(received);
        ++transferred_;
        shortPage_.reset();
        // A page of 1000 rows announced as 1100 records TShortPage{1000, 1100}; a block with no
        // header (-1) is never judged.
        const int32_t lines = DibLines(image);
        if (announced > 0 && lines >= 0 && lines < announced)
            shortPage_ = TShortPage{lines, announced};
        // The pending count after ending this transfer tells whether more pages follow; with none,
        // the pending transfers are reset.
        Call(&sourceId_, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        if (pending.Count != 0) {
            done = false;
        } else {
            Call(&sourceId_, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        }
        // After the end of the transfer, so that the source reads the next
        // page while the handler works on this one.
        if (OnImage) {
            // If the handler throws, the page moves into kept_ and the slot is cleared before
            // rethrowing, so the block is released or taken once.
            try {
                OnImage(image, transferred_);
            } catch (...) {
                KeepImage(image);
                image = nullptr;
                throw;
            }
        }
        // 0 rather than TWRC_XFERDONE, so EnableAndWait sees no error.
        return 0;
    }
    // The received block is freed only when it has a size; the reset is sent only while pages are
    // still pending.
    case TWRC_CANCEL:
        if (received && plat::GlobalSize(static_cast<plat::HGLOBAL>(received)) != 0)
            plat::GlobalFree(static_cast<plat::HGLOBAL>(received));
        // The pages that came before stay the caller's.
        KeepImage(image);
        image = nullptr;
        Call(&sourceId_, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        if (pending.Count != 0) Call(&sourceId_, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        return TWRC_CANCEL;
    // The condition code is read before the blocks are freed and the pending transfers reset.
    case TWRC_FAILURE: {
        const int32_t result = GetConditionCode();
        plat::GlobalFree(static_cast<plat::HGLOBAL>(received));
        KeepImage(image);
        image = nullptr;
        Call(&sourceId_, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        return result;
    }
    // Any other code is returned unchanged, and done, still true, ends the wait.
    default:
        return rc;
    }
}

// Each job first frees the pages kept from the last one and clears the counters. The reported
// state is 5 when enabling fails, 7 after a transfer and 6 on a failure while waiting.
int32_t TAcquireImage::EnableAndWait(plat::HGLOBAL* imageOut) {
    shortPage_.reset();
    ReleaseKeptImages();
    transferred_ = 0;
    plat::HGLOBAL image = nullptr;
    if (imageOut) *imageOut = nullptr;
    if (!Loaded()) return 1;
    ui_.ShowUI = SHOWhideUI ? 0xFFFF : 0;
    ui_.ModalUI = ui_.ShowUI;
    ui_.hParent = &parent_;
    int32_t state = 5;
    int32_t result = Call(&sourceId_, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui_);
    if (result != TWRC_SUCCESS) {
        result = GetConditionCode();
    } else {
        plat::IMessageLoop& loop = plat::MessageLoopBackend();
        bool quitSeen = false;
        bool done = false;
        while (!done) {
            plat::MSG msg;
            // When the queue yields no message, a WM_QUIT is put in its place and still offered to
            // the source.
            if (!loop.GetMessage(msg)) {
                quitSeen = true;
                msg.message = plat::WM_QUIT;
            }
            event_.pEvent = &msg;
            event_.TWMessage = 0;
            result = Call(&sourceId_, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event_);
            // Only these two source events change the result; any other leaves the loop running.
            if (result == TWRC_DSEVENT) {
                if (event_.TWMessage == MSG_XFERREADY) {
                    result = TransferImage(image, done);
                    state = 7;
                } else if (event_.TWMessage == MSG_CLOSEDSREQ) {
                    result = TWRC_CANCEL;
                    done = true;
                }
            }
            // Messages that are not the source's are dispatched as usual, so the program's windows
            // keep working during the scan.
            if (result == TWRC_NOTDSEVENT) {
                loop.DispatchMessage(msg);
            } else if (result == TWRC_FAILURE) {
                result = GetConditionCode();
                state = 6;
                done = true;
            }
        }
        // A quit that arrived while we waited is passed on to the outer loop,
        // so closing the program during a scan still ends it afterwards.
        if (quitSeen) loop.Quit();
    }
    // Any nonzero result, including TWRC_CANCEL after a user cancel, lands here.
    if (result != 0) {
        // Kept before the report (the error handler may raise): the pages
        // that came are the caller's to save.
        KeepImage(image);
        image = nullptr;
        shortPage_.reset();
        Report(state, result);
    }
    // Without an out slot the last page is freed here.
    if (imageOut) {
        *imageOut = image;
    } else {
        plat::GlobalFree(image);
    }
    return result;
}

// Returns 1 on any failure: no image, a failed job, or a clipboard that will not open, in which
// case the image is freed here.
int32_t TAcquireImage::AcquireToClipboard() {
    plat::HGLOBAL image = nullptr;
    if (EnableAndWait(&image) != 0) return 1;
    if (!image) return 1; // a source that ended the job without an image
    plat::IClipboard& clipboard = *handOver_;
    bool placed = false;
    if (clipboard.Open()) {
        clipboard.Empty();
        clipboard.SetDib(image);
        placed = true;
        clipboard.Close();
    }
    if (!placed) {
        plat::GlobalFree(image);
        return 1;
    }
    return 0;
}

// bitmap is reset first, so it holds nothing after a failure.
int32_t TAcquireImage::AcquireBitmap(std::unique_ptr<plat::TBitmap>& bitmap) {
    bitmap.reset();
    if (AcquireToClipboard() != 0) return 1;
    plat::IClipboard& clipboard = *handOver_;
    // The picture is read once and the clipboard emptied before it becomes a
    // bitmap, so a large page is never held three times over.
    plat::HGLOBAL dib = nullptr;
    // The handle is read and the clipboard emptied while it is open; the block is then freed here
    // on both the normal and the throwing path.
    if (clipboard.Open()) {
        dib = clipboard.GetDib();
        clipboard.Empty();
        clipboard.Close();
    }
    auto result = std::make_unique<plat::TBitmap>();
    try {
        // Row by row into the screen's format: no second full-size picture.
        if (dib) LoadDeviceBitmapFromDib(dib, *result);
    } catch (...) {
        plat::GlobalFree(dib);
        throw;
    }
    plat::GlobalFree(dib);
    bitmap = std::move(result);
    return 0;
}

// The source's interface is disabled and the source closed before the manager; only the manager's
// close decides the result.
int32_t TAcquireImage::CloseManager() {
    if (!Loaded() || !entry_) return 1;
    Call(&sourceId_, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_);
    Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId_);
    int32_t result = Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent_);
    if (result == TWRC_FAILURE) result = GetConditionCode();
    return result;
}

// Reads sourceId_ as the last selection or open left it; protocol 2 and 4 gives "2.4".
TSourceInfo TAcquireImage::GetSourceInfo() const {
    TSourceInfo info;
    info.ProtocolVersion =
        std::to_string(sourceId_.ProtocolMajor) + "." + std::to_string(sourceId_.ProtocolMinor);
    info.Manufacturer = IdentityText(sourceId_.Manufacturer);
    info.ProductFamily = IdentityText(sourceId_.ProductFamily);
    info.ProductName = IdentityText(sourceId_.ProductName);
    info.Version = std::to_string(sourceId_.Version.MajorNum) + "." +
                   std::to_string(sourceId_.Version.MinorNum);
    info.Language = sourceId_.Version.Language;
    info.VersionInfo = IdentityText(sourceId_.Version.Info);
    return info;
}

} // namespace twain

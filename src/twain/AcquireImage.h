#pragma once
// TAcquireImage: acquires one image from a scanner or camera through a TWAIN
// data source manager library and returns it as a bitmap. Every manager
// request is one call of the library's DSM_Entry; failures are reported
// through OnTwainError as (state, error), where error is a TWAIN return code,
// 32768 + a condition code, or 1.
//
// The manager library is "twain_32.so": first beside the program, then on the
// system's library search path.
#include "platform/core/Clipboard.h"
#include "platform/core/MemoryBlocks.h"
#include "platform/core/Object.h"
#include "twain/twainh.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class TBitmap;
class TModule;
} // namespace plat

namespace twain {

class TAcquireImage;
using TTwainErrorEvent = std::function<void(TAcquireImage& sender, int32_t state, int32_t error)>;
// Called with each image of a job as it arrives, numbered from 1. The handler
// may take the block (and set the handle to nullptr): the component then
// holds it no longer. Raising from it ends the job like a failed transfer.
using TImageEvent = std::function<void(plat::HGLOBAL& image, int number)>;

struct TSourceInfo {
    std::string ProtocolVersion; // "major.minor"
    std::string Manufacturer;
    std::string ProductFamily;
    std::string ProductName;
    std::string Version; // "major.minor"
    uint16_t Language = 0;
    std::string VersionInfo;
};

// An image the source ended before the length it announced for it.
struct TShortPage {
    int32_t Lines = 0;          // lines delivered
    int32_t AnnouncedLines = 0; // lines the source's image information gave
};

// The file name the manager library is looked up under, in the program's folder.
constexpr const char* kManagerLibrary = "twain_32.so";

class TAcquireImage : public plat::TObject {
public:
    TAcquireImage();
    ~TAcquireImage() override;
    TAcquireImage(const TAcquireImage&) = delete;
    TAcquireImage& operator=(const TAcquireImage&) = delete;
    const char* ClassName() const override { return "TAcquireImage"; }

    TTwainErrorEvent OnTwainError;
    TImageEvent OnImage;
    bool SHOWhideUI = true;

    // Published properties. The texts go into 34-byte fields: longer texts are
    // cut to 33 characters so that the terminating zero fits.
    uint16_t AppVersionMajorNum() const { return appId_.Version.MajorNum; }
    void SetAppVersionMajorNum(uint16_t v) { appId_.Version.MajorNum = v; }
    uint16_t AppVersionMinorNum() const { return appId_.Version.MinorNum; }
    void SetAppVersionMinorNum(uint16_t v) { appId_.Version.MinorNum = v; }
    std::string AppInfo() const;
    void SetAppInfo(const std::string& text);
    std::string AppManufacturer() const;
    void SetAppManufacturer(const std::string& text);
    std::string AppProductFamily() const;
    void SetAppProductFamily(const std::string& text);
    std::string AppProductName() const;
    void SetAppProductName(const std::string& text);
    uint16_t Language() const { return appId_.Version.Language; }
    void SetLanguage(uint16_t v) { appId_.Version.Language = v; }
    uint16_t Country() const { return appId_.Version.Country; }
    void SetCountry(uint16_t v) { appId_.Version.Country = v; }

    // True when the library beside the program and its DSM_Entry were found.
    // A manager already loaded is released first. The library is loaded only
    // by the rule every module follows (plat::TModule::Load): a copy that
    // someone other than root or the user could have written is refused, and
    // no other folder is searched. ManagerRefusal() then says why.
    bool LoadManager();
    // Why the last LoadManager failed ("" after a success), naming the file.
    const std::string& ManagerRefusal() const { return managerRefusal_; }
    // Uses a manager that lives in this process (a test's, or a host that
    // links one) in place of the library; UnloadManager forgets it.
    void UseManagerEntry(DSMENTRYPROC entry);
    // Releases the library; true when one was loaded.
    bool UnloadManager();

    // Each of these returns 1 without calling anything when no manager is
    // loaded, and reports every other nonzero result before returning it.
    int32_t OpenManager();
    // The chosen source's product name; empty on failure (reported as 3).
    std::string SelectSource(bool defaultSource = false);
    // A new list of the product names of all sources, in the manager's order.
    // No list when the first request failed and OnTwainError is assigned
    // (reported as 3); without a handler the list starts with whatever that
    // request left in the source identity.
    std::optional<std::vector<std::string>> GetSourceNames();
    // Makes the source of that product name (exact, case-sensitive) the
    // current one; an empty name lets the user choose. A name no source has
    // ends the search at the end of the list and is reported as (3, result).
    int32_t SelectSourceByName(const std::string& name);
    int32_t OpenSource();
    // Scan settings for the open source (state 4, after OpenSource): each
    // sends one DAT_CAPABILITY MSG_SET with a one-value container. A refusal
    // is reported as (4, result) and returned, like OpenSource's.
    int32_t SetResolution(double dotsPerInch);
    int32_t SetPixelType(TW_UINT16 pixelType); // TWPT_BW, TWPT_GRAY, TWPT_RGB
    int32_t SetFrame(const TW_FRAME& inches);
    int32_t SetFeederEnabled(bool enabled);
    // At most count images in one job (CAP_XFERCOUNT; -1: as many as come).
    int32_t SetTransferCount(int16_t count);
    // Enables the source and runs a nested message loop, offering every
    // posted message to the source first, until the source has delivered its
    // images or asked to be closed. On success *image is the last image as a
    // packed device-independent bitmap in a global memory block the caller
    // owns. Every image of the job is kept: the ones before the last (and,
    // after a failure, every one that came) wait in TakeImages().
    int32_t EnableAndWait(plat::HGLOBAL* image);
    // 0 when the image was placed on the hand-over clipboard, 1 otherwise.
    int32_t AcquireToClipboard();
    // 0 and a new bitmap compatible with the screen, or 1 and nullptr. The
    // hand-over clipboard is empty afterwards.
    int32_t AcquireBitmap(std::unique_ptr<plat::TBitmap>& bitmap);
    // The images of the last job that were not handed over, in the order
    // they came, as blocks the caller owns from now on: after a success the
    // ones before the last; after a failure every one transferred before it.
    // Images an OnImage handler took are not among them.
    std::vector<plat::HGLOBAL> TakeImages();
    // How many images the last job transferred (also those a handler took).
    int ImagesTransferred() const { return transferred_; }
    // The clipboard the image goes through on its way to AcquireBitmap: by
    // default one of the component's own, so that an acquisition never
    // touches what the user copied. nullptr restores the component's own.
    void SetHandOverClipboard(plat::IClipboard* clipboard);
    plat::IClipboard& HandOverClipboard() { return *handOver_; }
    // Disables and closes the source and closes the manager, sending all three
    // requests whatever state was reached; reports nothing.
    int32_t CloseManager();
    // The current condition code as an error value: the status request's own
    // return code when it failed, else 32768 + the code, else 1.
    int32_t GetConditionCode();
    TSourceInfo GetSourceInfo() const;
    // Set when the last image of the last EnableAndWait has fewer lines than
    // the source announced for it (DAT_IMAGEINFO before its transfer): a page
    // the scanner ended early. Sources that announce no length never set it.
    const std::optional<TShortPage>& ShortPage() const { return shortPage_; }

    // The current source identity (for tests and callers that list sources).
    const TW_IDENTITY& SourceIdentity() const { return sourceId_; }
    const TW_IDENTITY& AppIdentity() const { return appId_; }

private:
    TW_UINT16 Call(pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    void Report(int32_t state, int32_t error);
    int32_t TransferImage(plat::HGLOBAL& image, bool& done);
    int32_t SetCapability(TW_UINT16 cap, TW_UINT16 itemType, const void* item, size_t bytes);
    void ClearSourceId();
    bool Loaded() const { return library_ || inProcess_; }
    void KeepImage(plat::HGLOBAL image);
    void ReleaseKeptImages();

    std::unique_ptr<plat::TModule> library_;
    std::string managerRefusal_;
    DSMENTRYPROC entry_ = nullptr;
    bool inProcess_ = false;
    TW_IDENTITY appId_{};
    TW_IDENTITY sourceId_{};
    TW_CAPABILITY capability_{};
    TW_HOSTLINK parent_{};
    TW_USERINTERFACE ui_{};
    TW_EVENT event_{};
    std::optional<TShortPage> shortPage_;
    std::vector<plat::HGLOBAL> kept_; // images of the job not yet handed over
    int transferred_ = 0;
    std::unique_ptr<plat::IClipboard> ownHandOver_;
    plat::IClipboard* handOver_;
};

// Writes text into a 34-byte identity field, cut to 33 characters.
void SetIdentityText(TW_STR32& field, const std::string& text);
// Reads an identity field up to its terminating zero (at most 34 bytes).
std::string IdentityText(const TW_STR32& field);

} // namespace twain

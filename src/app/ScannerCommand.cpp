/*
 * Runs TWAIN scans for the command line through twain::TAcquireImage: listing sources, taking one
 * picture, or scanning a document of several pages. Each entry point installs TScanBackends first,
 * then builds a TScanner that loads the manager, opens the manager and selects a source before
 * opening it. The component reports errors through OnTwainError, which here throws TTwainFailure
 * out of the component call; the entry points turn that into plat::Exception carrying the TWAIN
 * text. The backends object is declared before the scanner, so the manager is closed and unloaded
 * while the headless backends are still installed.
 */
#include "app/ScannerCommand.h"

#include "platform/core/Backends.h"
#include "platform/core/Exceptions.h"
#include "platform/headless/HeadlessMessageLoop.h"
#include "platform/headless/MemoryClipboard.h"
#include "twain/AcquireImage.h"
#include "twain/TwainErrorText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

namespace kv {

namespace {

// A scan at a high resolution can take minutes; a device that sends nothing
// for this long has gone away.
constexpr std::chrono::minutes kLongestWait{10};

// Carries the state and error the component reports to OnTwainError out of its call as an
// exception, for the entry points below to catch.
struct TTwainFailure {
    int32_t state;
    int32_t error;
};

// Installs a message loop and a clipboard where the program has none (the
// command line without a display), and puts the previous set back.
class TScanBackends {
public:
    TScanBackends() {
        plat::TBackends set = plat::Backends();
        // Only a missing backend is filled from a member, so a loop or clipboard the program
        // already has stays in use; the optionals live as long as this object, which keeps the
        // installed pointers valid until the destructor restores the old set.
        if (!set.MessageLoop) {
            loop_.emplace();
            loop_->SetWaitLimit(kLongestWait);
            set.MessageLoop = &*loop_;
        }
        if (!set.Clipboard) {
            clipboard_.emplace();
            set.Clipboard = &*clipboard_;
        }
        previous_ = plat::InstallBackends(set);
    }
    ~TScanBackends() { plat::InstallBackends(previous_); }
    TScanBackends(const TScanBackends&) = delete;
    TScanBackends& operator=(const TScanBackends&) = delete;

private:
    std::optional<plat::headless::THeadlessMessageLoop> loop_;
    std::optional<plat::headless::TMemoryClipboard> clipboard_;
    plat::TBackends previous_;
};

// The component with the main window's settings; errors raise TTwainFailure.
// Loads the manager, or raises the missing-library message.
class TScanner {
public:
    TScanner() {
        acquire_.SetAppVersionMajorNum(0);
        acquire_.SetAppVersionMinorNum(32);
        acquire_.SetAppInfo("Korvalet 1.3x");
        acquire_.SetAppManufacturer("Tolvomirak");
        acquire_.SetAppProductFamily("Korvalet");
        acquire_.SetAppProductName("Korvalet");
        acquire_.SetLanguage(0);
        acquire_.SetCountry(0);
        // Throwing from the callback turns every reported TWAIN error into an exception out of
        // whichever component call raised it.
        acquire_.OnTwainError = [](twain::TAcquireImage&, int32_t state, int32_t error) {
            throw TTwainFailure{state, error};
        };
        // A manager that fails to load raises plat::Exception directly rather than TTwainFailure,
        // so it passes through the entry points' catch clauses unchanged.
        if (!acquire_.LoadManager())
            throw plat::Exception("Error to load TWAIN_32.DLL: the scanner manager " +
                                  acquire_.ManagerRefusal());
    }
    // Closes and then unloads the manager when the scanner leaves scope, whether the scan ended
    // normally or threw.
    ~TScanner() {
        acquire_.CloseManager();
        acquire_.UnloadManager();
    }
    TScanner(const TScanner&) = delete;
    TScanner& operator=(const TScanner&) = delete;
    twain::TAcquireImage* operator->() { return &acquire_; }

private:
    twain::TAcquireImage acquire_;
};

[[noreturn]] void RaiseTwainError(const TTwainFailure& f) {
    throw plat::Exception(twain::TwainErrorMessage(f.state, f.error));
}

std::vector<std::string> Sources(TScanner& scanner) {
    try {
        return scanner->GetSourceNames().value_or(std::vector<std::string>{});
    } catch (const TTwainFailure& f) {
        // State 3 with end-of-list is how the manager reports no sources, so it becomes an empty
        // list; any other failure propagates.
        if (f.state == 3 && f.error == TWRC_ENDOFLIST) return {}; // an empty list
        throw;
    }
}

} // namespace

std::vector<std::string> ScannerSources() {
    TScanBackends backends;
    try {
        TScanner scanner;
        scanner->OpenManager();
        return Sources(scanner);
    } catch (const TTwainFailure& f) {
        RaiseTwainError(f);
    }
}

TScannedPage AcquireFromScanner(const std::string& source, bool showUi) {
    TScanBackends backends;
    // bitmap and announced live outside the try so that they outlive the scanner, which is
    // destroyed at the end of the try block.
    std::unique_ptr<plat::TBitmap> bitmap;
    int32_t announced = 0;
    try {
        TScanner scanner;
        scanner->OpenManager();
        const std::vector<std::string> names = Sources(scanner);
        if (names.empty()) throw plat::Exception("No scanner sources were found");
        // An empty name lets the manager choose; a given name must match a listed source exactly
        // before it is selected, and the error puts each name on its own indented line.
        if (source.empty()) {
            scanner->SelectSource(true);
        } else {
            bool known = false;
            for (const std::string& name : names)
                known = known || name == source;
            if (!known) {
                std::string list;
                for (const std::string& name : names)
                    list += "\n  " + name;
                throw plat::Exception("No scanner source is named \"" + source +
                                      "\"; the sources are:" + list);
            }
            scanner->SelectSourceByName(source);
        }
        scanner->SHOWhideUI = showUi;
        scanner->OpenSource();
        if (scanner->AcquireBitmap(bitmap) != 0 || !bitmap)
            throw plat::Exception("The scanner delivered no picture");
        if (const auto& shortPage = scanner->ShortPage()) announced = shortPage->AnnouncedLines;
    } catch (const TTwainFailure& f) {
        RaiseTwainError(f);
    }
    return TScannedPage{std::move(bitmap), announced};
}

namespace {

// The source named by the settings made current, or the manager's default.
void SelectNamedSource(TScanner& scanner, const std::string& source) {
    const std::vector<std::string> names = Sources(scanner);
    if (names.empty()) throw plat::Exception("No scanner sources were found");
    if (source.empty()) {
        scanner->SelectSource(true);
        return;
    }
    if (std::find(names.begin(), names.end(), source) == names.end()) {
        std::string list;
        for (const std::string& name : names)
            list += "\n  " + name;
        throw plat::Exception("No scanner source is named \"" + source +
                              "\"; the sources are:" + list);
    }
    scanner->SelectSourceByName(source);
}

// One setting sent to the source; a refusal names the setting, not only the
// TWAIN numbers.
void Apply(const std::function<void()>& set, const std::string& what) {
    // Only TTwainFailure is translated; a plat::Exception thrown by set passes through unchanged.
    try {
        set();
    } catch (const TTwainFailure& f) {
        throw plat::Exception("The scanner source does not take " + what + " (" +
                              twain::TwainErrorMessage(f.state, f.error) + ")");
    }
}

} // namespace

TDocumentScanOutcome ScanDocument(const TDocumentScanSettings& settings,
                                  const std::function<void(plat::HGLOBAL, int)>& onPage) {
    TScanBackends backends;
    TDocumentScanOutcome outcome;
    // Unlike in AcquireFromScanner, the scanner is built outside the try, because the settings and
    // the transfer below still use it after the setup block.
    TScanner scanner;
    try {
        scanner->OpenManager();
        SelectNamedSource(scanner, settings.Source);
        scanner->SHOWhideUI = settings.ShowUi;
        scanner->OpenSource();
    } catch (const TTwainFailure& f) {
        RaiseTwainError(f);
    }
    // Pages 0 (every page) and any count above 1 both need the feeder; only counts above 1 fix the
    // number of transfers, cast to int16_t.
    if (settings.Pages != 1)
        Apply([&] { scanner->SetFeederEnabled(true); }, "pages from a document feeder");
    if (settings.Pages > 1)
        Apply([&] { scanner->SetTransferCount(int16_t(settings.Pages)); },
              std::to_string(settings.Pages) + " pages");
    if (settings.PixelType) {
        static const char* const kModes[] = {"line art", "grey", "colour"};
        Apply([&] { scanner->SetPixelType(*settings.PixelType); },
              std::string("the mode ") + kModes[*settings.PixelType % 3]);
    }
    if (settings.DotsPerInch) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", *settings.DotsPerInch);
        Apply([&] { scanner->SetResolution(*settings.DotsPerInch); },
              std::string("the resolution ") + text + " dpi");
    }
    if (settings.AreaMillimetres) {
        const auto& a = *settings.AreaMillimetres;
        constexpr double kMillimetresPerInch = 25.4;
        // TW_FRAME holds left, top, right and bottom in inches, so right and bottom add width and
        // height: an area of 10,20,100,50 mm gives 0.394, 0.787, 4.331 and 2.756 inches.
        const TW_FRAME frame{ToFix32(a[0] / kMillimetresPerInch),
                             ToFix32(a[1] / kMillimetresPerInch),
                             ToFix32((a[0] + a[2]) / kMillimetresPerInch),
                             ToFix32((a[1] + a[3]) / kMillimetresPerInch)};
        char text[96];
        std::snprintf(text, sizeof text, "the area %g,%g,%g,%g mm", a[0], a[1], a[2], a[3]);
        Apply([&] { scanner->SetFrame(frame); }, text);
    }
    // Each page leaves the component at once: the handler writes it while
    // the source reads the next one.
    scanner->OnImage = [&](plat::HGLOBAL& image, int number) {
        // Nulling the component's handle hands ownership to onPage; outcome.Pages is set first, so
        // a failure afterwards still counts this page.
        plat::HGLOBAL page = image;
        image = nullptr;
        outcome.Pages = number;
        onPage(page, number);
    };
    try {
        plat::HGLOBAL last = nullptr;
        scanner->EnableAndWait(&last);
        plat::GlobalFree(last); // none: the handler took every page
    } catch (const TTwainFailure& f) {
        // Cancelled is recorded before the check, so a cancel after some pages returns normally
        // with it set; with no page yet, even a cancel raises.
        outcome.Cancelled = f.error == TWRC_CANCEL;
        if (outcome.Pages == 0) RaiseTwainError(f);
        outcome.Failure = "Page " + std::to_string(outcome.Pages + 1) +
                          " failed: " + twain::TwainErrorMessage(f.state, f.error);
    }
    return outcome;
}

std::string ShortPageText(const TScannedPage& page) {
    // The bitmap's height is the number of lines that came; Bitmap must be non-null, which
    // AcquireFromScanner ensures by raising when no picture arrived.
    return "The scanner ended the page early: " + std::to_string(page.Bitmap->Height()) + " of " +
           std::to_string(page.AnnouncedLines) + " lines came.";
}

} // namespace kv

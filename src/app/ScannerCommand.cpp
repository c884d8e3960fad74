#include "app/ScannerCommand.h"

#include "platform/core/Backends.h"
#include "platform/core/Exceptions.h"
#include "platform/headless/HeadlessMessageLoop.h"
#include "platform/headless/MemoryClipboard.h"
#include "twain/AcquireImage.h"
#include "twain/TwainErrorText.h"

#include <chrono>
#include <optional>

namespace kv {

namespace {

// A scan at a high resolution can take minutes; a device that sends nothing
// for this long has gone away.
constexpr std::chrono::minutes kLongestWait{10};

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
        acquire_.OnTwainError = [](twain::TAcquireImage&, int32_t state, int32_t error) {
            throw TTwainFailure{state, error};
        };
        if (!acquire_.LoadManager())
            throw plat::Exception("Error to load TWAIN_32.DLL: the scanner manager " +
                                  acquire_.ManagerRefusal());
    }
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
    std::unique_ptr<plat::TBitmap> bitmap;
    int32_t announced = 0;
    try {
        TScanner scanner;
        scanner->OpenManager();
        const std::vector<std::string> names = Sources(scanner);
        if (names.empty()) throw plat::Exception("No scanner sources were found");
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

std::string ShortPageText(const TScannedPage& page) {
    return "The scanner ended the page early: " + std::to_string(page.Bitmap->Height()) + " of " +
           std::to_string(page.AnnouncedLines) + " lines came.";
}

} // namespace kv

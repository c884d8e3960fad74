#pragma once
// What the manager tests share: the SANE configuration folder of the test
// backend (copied, with lines added, into a temporary folder of the test's
// own), the component's calls in the main window's order, and a manager in
// this process with a scripted user interface.
#include "support/TempDir.h"
#include "twain/AcquireImage.h"
#include "twain/TestBackends.h"
#include "twaindsm/SaneManager.h"

#include "platform/core/Bitmap.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace kvtest {

class SaneConfig {
public:
    // SANE reads SANE_CONFIG_DIR once per process and keeps the folder, so all
    // tests share one folder; each rewrites test.conf, which the test backend
    // reads anew at every sane_init.
    explicit SaneConfig(const std::string& extraLines = "") {
        static TempDir dir;
        static const bool ready = [] {
            std::filesystem::copy_file(std::string(KV_TEST_DATA) + "/sane/dll.conf",
                                       dir.File("dll.conf"));
            setenv("SANE_CONFIG_DIR", dir.Path().c_str(), 1);
            return true;
        }();
        (void)ready;
        path_ = dir.Path().string();
        std::filesystem::copy_file(std::string(KV_TEST_DATA) + "/sane/test.conf",
                                   dir.File("test.conf"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream(dir.File("test.conf"), std::ios::app) << extraLines;
    }
    const std::string& Path() const { return path_; }
    // scanimage's picture of the device with these settings.
    std::string Scanimage(const std::string& device, const std::string& args = "") const {
        return RunCommand("SANE_CONFIG_DIR='" + Path() + "' scanimage -d " + device +
                          " --format=pnm " + args + " 2>/dev/null");
    }

private:
    std::string path_;
};

struct TReport {
    int32_t state = 0;
    int32_t error = 0;
};

struct TAcquired {
    std::optional<TReport> report;
    std::unique_ptr<plat::TBitmap> bitmap;
};

struct TTwainError {
    TReport report;
};

// The main window's acquisition (load, open, list, choose, open the source,
// acquire; close and unload on every way out). With entry set, the manager in
// this process is used instead of the library.
inline TAcquired AcquireWith(twain::TAcquireImage& acquire, const std::string& source,
                             DSMENTRYPROC entry = nullptr) {
    TAcquired result;
    acquire.OnTwainError = [](twain::TAcquireImage&, int32_t state, int32_t error) {
        throw TTwainError{{state, error}};
    };
    if (entry) {
        acquire.UseManagerEntry(entry);
    } else if (!acquire.LoadManager()) {
        result.report = TReport{0, 0};
        return result;
    }
    try {
        acquire.OpenManager();
        acquire.GetSourceNames();
        acquire.SelectSourceByName(source);
        acquire.OpenSource();
        acquire.AcquireBitmap(result.bitmap);
    } catch (const TTwainError& e) {
        result.report = e.report;
    }
    acquire.CloseManager();
    acquire.UnloadManager();
    return result;
}

// A user interface that answers from the test: the source window runs a
// function on the source (set options, press Scan or Cancel).
class ScriptedUi : public twaindsm::ISourceUi {
public:
    std::function<void(twaindsm::ISourceController&)> onWindow;
    int selection = 0;
    int windowsOpened = 0;
    int SelectSource(const std::vector<std::string>&, int) override { return selection; }
    std::unique_ptr<twaindsm::ISourceWindow> OpenSourceWindow(twaindsm::ISourceController& source,
                                                              const std::string&) override {
        ++windowsOpened;
        if (onWindow) onWindow(source);
        return std::make_unique<twaindsm::ISourceWindow>();
    }
};

// Sets the option of that name from its text; true when the options changed.
inline bool SetOptionByName(twaindsm::ISourceController& source, const std::string& name,
                            const std::string& value) {
    for (const twaindsm::TOptionView& option : source.Options())
        if (option.name == name) return source.SetOption(option.index, value);
    throw std::runtime_error("no option " + name);
}

// The one manager in this process that InProcessEntry serves, with a log of
// the requests (data argument type, message).
struct InProcessManager {
    explicit InProcessManager(const twaindsm::TSaneApi& sane)
        : manager(sane,
                  [this] { return std::unique_ptr<twaindsm::ISourceUi>(new ForwardingUi(ui)); }) {
        Current() = this;
    }
    ~InProcessManager() { Current() = nullptr; }
    static InProcessManager*& Current() {
        static InProcessManager* current = nullptr;
        return current;
    }
    static TW_UINT16 Entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat,
                           TW_UINT16 msg, TW_MEMREF data) {
        Current()->calls.emplace_back(dat, msg);
        return Current()->manager.Entry(origin, dest, dg, dat, msg, data);
    }
    size_t Count(TW_UINT16 dat, TW_UINT16 msg) const {
        return size_t(std::count(calls.begin(), calls.end(), std::make_pair(dat, msg)));
    }

    struct ForwardingUi : twaindsm::ISourceUi {
        explicit ForwardingUi(ScriptedUi& to) : target(to) {}
        int SelectSource(const std::vector<std::string>& n, int c) override {
            return target.SelectSource(n, c);
        }
        std::unique_ptr<twaindsm::ISourceWindow> OpenSourceWindow(twaindsm::ISourceController& s,
                                                                  const std::string& t) override {
            return target.OpenSourceWindow(s, t);
        }
        ScriptedUi& target;
    };

    ScriptedUi ui;
    std::vector<std::pair<TW_UINT16, TW_UINT16>> calls;
    twaindsm::TSaneManager manager;
};

} // namespace kvtest

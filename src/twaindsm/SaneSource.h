#pragma once
// One SANE device opened as a TWAIN source: its capability, the enable and
// disable of its user interface, the scan on a worker thread, the native
// transfer and the pending-transfer count. Requests arrive on the program's
// user-interface thread; the worker only reads the device into the page block
// and posts MSG_XFERREADY (or MSG_CLOSEDSREQ) to the program's queue.
//
// States follow the TWAIN ones: 4 open, 5 enabled, 6 a page is ready (or its
// failure is), 7 the page was handed over.
#include "twain/twainh.h"
#include "twaindsm/PageReader.h"
#include "twaindsm/SaneApi.h"
#include "twaindsm/SourceUi.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace twaindsm {

class TSaneSource : public ISourceController {
public:
    // setCondition records the condition code that DAT_STATUS reports next.
    TSaneSource(const TSaneApi& sane, SANE_Handle handle, const TW_IDENTITY& identity,
                const TW_HOSTLINK& host, ISourceUi& ui,
                std::function<void(TW_UINT16)> setCondition);
    ~TSaneSource() override;

    const TW_IDENTITY& Identity() const { return identity_; }
    int State() const { return state_.load(); }

    TW_UINT16 Capability(TW_UINT16 msg, TW_CAPABILITY* capability);
    TW_UINT16 Enable(const TW_USERINTERFACE* ui);
    TW_UINT16 Disable();
    TW_UINT16 ProcessEvent(TW_EVENT* event);
    // The ready page's description (states 6 and 7).
    TW_UINT16 ImageInfo(TW_IMAGEINFO* info);
    TW_UINT16 NativeTransfer(TW_HANDLE* image);
    TW_UINT16 PendingTransfers(TW_UINT16 msg, TW_PENDINGXFERS* pending);

    std::vector<TOptionView> Options() override;
    bool SetOption(int index, const std::string& value) override;
    void Scan() override;
    void Cancel() override;
    int Progress() override;

private:
    TW_UINT16 Fail(TW_UINT16 condition);
    TW_UINT16 Setting(TW_UINT16 msg, const TW_CAPABILITY* capability);
    void StartWorker(std::unique_ptr<TPageReader> primed);
    void Work(std::unique_ptr<TPageReader> reader);
    void StopWorker();
    void EndJob();
    void Post(TW_UINT16 twMessage);
    void PageReady(SANE_Status status, TW_HANDLE page, const TW_IMAGEINFO& info);
    int FindOption(const char* name);
    int32_t Resolution();
    bool FeederSelected();

    const TSaneApi& sane_;
    SANE_Handle handle_;
    TW_IDENTITY identity_;
    const TW_HOSTLINK& host_;
    ISourceUi& ui_;
    std::function<void(TW_UINT16)> setCondition_;

    std::set<std::string> setByProgram_; // SANE option names
    std::atomic<int> state_{4};
    int16_t transferCount_ = -1;
    bool feeder_ = false;
    int32_t dotsPerInch_ = 0;
    int given_ = 0;
    bool deviceStarted_ = false; // sane_start was called and not yet cancelled
    std::unique_ptr<ISourceWindow> window_;

    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> scanning_{false};
    std::atomic<int> progress_{-1};
    std::mutex pageMutex_;
    TW_HANDLE page_ = nullptr;                  // guarded by pageMutex_
    SANE_Status pageStatus_ = SANE_STATUS_GOOD; // guarded by pageMutex_
    TW_IMAGEINFO pageInfo_{};                   // guarded by pageMutex_
    static std::atomic<uint32_t> cookies_;
    intptr_t cookie_;
};

} // namespace twaindsm

#pragma once
// The data source manager: every SANE device is offered as a TWAIN source.
// Entry() takes exactly the requests of the manager's DSM_Entry; the library
// (DsmEntry.cpp) holds one instance, and tests make their own around a
// scripted SANE.
//
// Sources are listed in SANE's order. A source's ProductName is the device's
// model (with the SANE device name added when two devices share a model, so
// that every name selects one device), Manufacturer its vendor, ProductFamily
// its type, and Version.Info the SANE device name.
#include "twain/twainh.h"
#include "twaindsm/SaneApi.h"
#include "twaindsm/SaneSource.h"
#include "twaindsm/SourceUi.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace twaindsm {

class TSaneManager {
public:
    using TUiFactory = std::function<std::unique_ptr<ISourceUi>()>;
    TSaneManager(const TSaneApi& sane, TUiFactory uiFactory);
    ~TSaneManager();
    TSaneManager(const TSaneManager&) = delete;
    TSaneManager& operator=(const TSaneManager&) = delete;

    TW_UINT16 Entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat,
                    TW_UINT16 msg, TW_MEMREF data);

private:
    struct TDevice {
        std::string saneName;
        TW_IDENTITY identity;
    };
    TW_UINT16 Fail(TW_UINT16 condition);
    TW_UINT16 Parent(TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 Identity(TW_UINT16 msg, TW_IDENTITY* id);
    TW_UINT16 ToSource(pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                       TW_MEMREF data);
    TW_UINT16 OpenSource(TW_IDENTITY* id);
    void ListDevices();
    ISourceUi& Ui();

    const TSaneApi& sane_;
    TUiFactory uiFactory_;
    std::unique_ptr<ISourceUi> ui_;
    bool open_ = false;
    TW_HOSTLINK host_{};
    std::vector<TDevice> devices_;
    size_t next_ = 0;
    size_t selected_ = 0;
    TW_UINT16 condition_ = TWCC_SUCCESS;
    std::unique_ptr<TSaneSource> source_;
};

} // namespace twaindsm

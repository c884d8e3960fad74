/*
 * Serves each TWAIN request over SANE. Entry handles requests without a destination itself:
 * opening and closing the manager, status, and device identities. Requests with a destination go
 * through ToSource to the single open TSaneSource. MSG_OPENDSM must come first; it keeps the
 * host's link record and lists the SANE devices as identities. Failures set condition_, as does
 * the source through its callback, and a DAT_STATUS read returns and clears it.
 */
#include "twaindsm/SaneManager.h"

#include "twaindsm/ConditionCodes.h"

#include <cstring>
#include <map>

namespace twaindsm {

namespace {

// Copies at most sizeof field - 1 bytes and zero-fills the rest, so the field always ends in a
// terminator; longer text is cut.
void SetText(TW_STR32& field, const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

} // namespace

TSaneManager::TSaneManager(const TSaneApi& sane, TUiFactory uiFactory)
    : sane_(sane), uiFactory_(std::move(uiFactory)) {}

// The source is closed before SANE is shut down.
TSaneManager::~TSaneManager() {
    source_.reset();
    if (open_) sane_.exit();
}

TW_UINT16 TSaneManager::Fail(TW_UINT16 condition) {
    condition_ = condition;
    return TWRC_FAILURE;
}

ISourceUi& TSaneManager::Ui() {
    // Made on first use; with no factory the terminal's interface serves.
    if (!ui_) ui_ = uiFactory_ ? uiFactory_() : MakeTerminalUi();
    return *ui_;
}

TW_UINT16 TSaneManager::Entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat,
                              TW_UINT16 msg, TW_MEMREF data) {
    if (!origin) return Fail(TWCC_BADPROTOCOL);
    // Any request with a destination goes to the source, the source's own DAT_STATUS included.
    if (dest) return ToSource(dest, dg, dat, msg, data);
    if (dg != DG_CONTROL) return Fail(TWCC_BADPROTOCOL);
    switch (dat) {
    case DAT_PARENT:
        return Parent(msg, data);
    case DAT_STATUS: {
        if (msg != MSG_GET || !data) return Fail(TWCC_BADPROTOCOL);
        auto* status = static_cast<TW_STATUS*>(data);
        status->ConditionCode = condition_;
        status->Reserved = 0;
        condition_ = TWCC_SUCCESS; // reading the status clears it
        return TWRC_SUCCESS;
    }
    case DAT_IDENTITY:
        if (!open_) return Fail(TWCC_SEQERROR);
        return Identity(msg, static_cast<TW_IDENTITY*>(data));
    default:
        return Fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 TSaneManager::Parent(TW_UINT16 msg, TW_MEMREF data) {
    if (msg == MSG_OPENDSM) {
        // A program may leave the manager open and open it again later (its
        // source selection does); the earlier session ends here.
        if (open_) {
            source_.reset();
            ui_.reset();
            devices_.clear();
            sane_.exit();
            open_ = false;
        }
        const auto* host = static_cast<const TW_HOSTLINK*>(data);
        // Only the program's own link record is accepted: the manager calls
        // through its pointers.
        if (!host || host->Magic != TW_HOSTLINK_MAGIC || host->Size != sizeof(TW_HOSTLINK) ||
            !host->Post || !host->Alloc || !host->Lock || !host->Unlock || !host->BlockSize ||
            !host->Free)
            return Fail(TWCC_BADVALUE);
        SANE_Int version = 0;
        // If SANE does not start, the manager stays closed and the host link is not kept.
        if (sane_.init(&version, nullptr) != SANE_STATUS_GOOD) return Fail(TWCC_BUMMER);
        host_ = *host;
        open_ = true;
        // Devices are listed once per opening; a device attached later shows only after the
        // manager is opened again.
        ListDevices();
        return TWRC_SUCCESS;
    }
    if (msg == MSG_CLOSEDSM) {
        if (!open_) return Fail(TWCC_SEQERROR);
        source_.reset();
        ui_.reset();
        devices_.clear();
        sane_.exit();
        open_ = false;
        return TWRC_SUCCESS;
    }
    return Fail(TWCC_BADPROTOCOL);
}

void TSaneManager::ListDevices() {
    devices_.clear();
    const SANE_Device** list = nullptr;
    if (sane_.get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list) return;
    // Models are counted so that a model shared by several devices gets each device's SANE name
    // added: two of model M become M (a) and M (b).
    std::map<std::string, int> models;
    for (const SANE_Device** d = list; *d; ++d)
        ++models[(*d)->model ? (*d)->model : ""];
    for (const SANE_Device** d = list; *d; ++d) {
        const SANE_Device& device = **d;
        TDevice entry;
        entry.saneName = device.name ? device.name : "";
        std::memset(&entry.identity, 0, sizeof entry.identity);
        TW_IDENTITY& id = entry.identity;
        // Ids run from 1 in list order, so 0 never names a device.
        id.Id = TW_UINT32(devices_.size() + 1);
        id.Version.MajorNum = 1;
        id.Version.MinorNum = 0;
        id.ProtocolMajor = 1;
        id.ProtocolMinor = 9;
        id.SupportedGroups = DG_CONTROL | DG_IMAGE;
        std::string product = device.model ? device.model : entry.saneName;
        if (models[device.model ? device.model : ""] > 1) product += " (" + entry.saneName + ")";
        SetText(id.ProductName, product);
        SetText(id.Manufacturer, device.vendor ? device.vendor : "");
        SetText(id.ProductFamily, device.type ? device.type : "");
        SetText(id.Version.Info, entry.saneName);
        devices_.push_back(entry);
    }
}

TW_UINT16 TSaneManager::Identity(TW_UINT16 msg, TW_IDENTITY* id) {
    if (!id) return Fail(TWCC_BADVALUE);
    switch (msg) {
    case MSG_GETFIRST:
        next_ = 0;
        [[fallthrough]];
    case MSG_GETNEXT:
        // GETNEXT continues from the cursor that GETFIRST reset; past the last device it ends the
        // list.
        if (next_ >= devices_.size()) return TWRC_ENDOFLIST;
        *id = devices_[next_++].identity;
        return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
        if (devices_.empty()) return Fail(TWCC_NODS);
        *id = devices_[0].identity;
        return TWRC_SUCCESS;
    case MSG_USERSELECT: {
        if (devices_.empty()) return Fail(TWCC_NODS);
        std::vector<std::string> names;
        for (const TDevice& d : devices_)
            names.push_back(d.identity.ProductName);
        // Passes the index chosen last, for the dialog to preselect.
        const int chosen = Ui().SelectSource(names, int(selected_));
        if (chosen == -2) return Fail(TWCC_OPERATIONERROR); // no way to ask the user here
        // Any other negative or out-of-range answer counts as the user cancelling.
        if (chosen < 0 || size_t(chosen) >= devices_.size()) return TWRC_CANCEL;
        selected_ = size_t(chosen);
        *id = devices_[selected_].identity;
        return TWRC_SUCCESS;
    }
    case MSG_OPENDS:
        return OpenSource(id);
    case MSG_CLOSEDS:
        if (!source_) return Fail(TWCC_SEQERROR);
        source_.reset();
        return TWRC_SUCCESS;
    default:
        return Fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 TSaneManager::OpenSource(TW_IDENTITY* id) {
    // Only one source may be open at a time.
    if (source_) return Fail(TWCC_MAXCONNECTIONS);
    if (devices_.empty()) return Fail(TWCC_NODS);
    const TDevice* device = nullptr;
    // A nonzero Id is matched by Id, otherwise a nonempty product name is matched; if several
    // match, the last one wins.
    for (const TDevice& d : devices_) {
        const bool byId = id->Id != 0 && d.identity.Id == id->Id;
        const bool byName = id->Id == 0 && id->ProductName[0] != '\0' &&
                            std::strncmp(d.identity.ProductName, id->ProductName, 34) == 0;
        if (byId || byName) device = &d;
    }
    if (!device) {
        if (id->Id != 0 || id->ProductName[0] != '\0') return Fail(TWCC_NODS);
        device = &devices_[0]; // none named: the default source
    }
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_.open(device->saneName.c_str(), &handle);
    // A device that SANE cannot open is reported with the matching condition code.
    if (status != SANE_STATUS_GOOD) return Fail(ConditionFromSane(status));
    *id = device->identity;
    // The source sets the same condition_ that DAT_STATUS reads, through this callback.
    source_ = std::make_unique<TSaneSource>(sane_, handle, device->identity, host_, Ui(),
                                            [this](TW_UINT16 c) { condition_ = c; });
    return TWRC_SUCCESS;
}

TW_UINT16 TSaneManager::ToSource(pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                 TW_MEMREF data) {
    // A source's status is answered with the manager's condition, as if the manager were asked
    // with the destination as origin.
    if (dg == DG_CONTROL && dat == DAT_STATUS) return Entry(dest, nullptr, dg, dat, msg, data);
    // Every other request must name the open source by its Id.
    if (!source_ || dest->Id != source_->Identity().Id) return Fail(TWCC_BADDEST);
    // Image transfers and image info are the only DG_IMAGE requests taken; any other group but
    // control fails.
    if (dg == DG_IMAGE && dat == DAT_IMAGENATIVEXFER && msg == MSG_GET)
        return source_->NativeTransfer(static_cast<TW_HANDLE*>(data));
    if (dg == DG_IMAGE && dat == DAT_IMAGEINFO && msg == MSG_GET)
        return source_->ImageInfo(static_cast<TW_IMAGEINFO*>(data));
    if (dg != DG_CONTROL) return Fail(TWCC_BADPROTOCOL);
    switch (dat) {
    case DAT_CAPABILITY:
        return source_->Capability(msg, static_cast<TW_CAPABILITY*>(data));
    case DAT_USERINTERFACE:
        if (msg == MSG_ENABLEDS) return source_->Enable(static_cast<TW_USERINTERFACE*>(data));
        if (msg == MSG_DISABLEDS) return source_->Disable();
        return Fail(TWCC_BADPROTOCOL);
    case DAT_EVENT:
        if (msg != MSG_PROCESSEVENT) return Fail(TWCC_BADPROTOCOL);
        return source_->ProcessEvent(static_cast<TW_EVENT*>(data));
    case DAT_PENDINGXFERS:
        return source_->PendingTransfers(msg, static_cast<TW_PENDINGXFERS*>(data));
    default:
        return Fail(TWCC_BADPROTOCOL);
    }
}

} // namespace twaindsm

/*
 * Drives one open SANE device through TWAIN states 4 to 7. Capability requests in state 4 write
 * device options through the ScanSettings helpers. Enable either opens the source window or starts
 * a scan at once, and a worker thread then reads a page through TPageReader; ImageInfo and
 * NativeTransfer join that thread before reading its result. The worker hands its result to
 * PageReady, which stores page, status and description under pageMutex_ and posts a notice tagged
 * with this source's cookie, which ProcessEvent recognises. PendingTransfers either ends the job
 * or, with a feeder, starts the next page and returns to state 5.
 */
#include "twaindsm/SaneSource.h"

#include "twaindsm/ConditionCodes.h"
#include "twaindsm/ScanSettings.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace twaindsm {

// Shared by all sources, so each new source gets a different low half in its cookie; counting
// starts at 1.
std::atomic<uint32_t> TSaneSource::cookies_{1};

namespace {

// Uses the shortest %g form, so 300.0 reads "300" and 0.5 reads "0.5", with at most six
// significant digits.
std::string FormatNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

} // namespace

// The cookie keeps a fixed high part and takes only the counter's low 16 bits, so cookie values
// repeat after 65536 sources.
TSaneSource::TSaneSource(const TSaneApi& sane, SANE_Handle handle, const TW_IDENTITY& identity,
                         const TW_HOSTLINK& host, ISourceUi& ui,
                         std::function<void(TW_UINT16)> setCondition)
    : sane_(sane), handle_(handle), identity_(identity), host_(host), ui_(ui),
      setCondition_(std::move(setCondition)),
      cookie_(intptr_t(0x4B560000u | (cookies_.fetch_add(1) & 0xFFFFu))) {}

// The worker is joined first, so nothing writes page_ or posts afterwards. Then the window goes,
// the device job is cancelled, a page the program never took is returned to the host, and the
// handle is closed last.
TSaneSource::~TSaneSource() {
    StopWorker();
    window_.reset();
    EndJob();
    if (page_) host_.Free(page_);
    sane_.close(handle_);
}

TW_UINT16 TSaneSource::Fail(TW_UINT16 condition) {
    setCondition_(condition);
    return TWRC_FAILURE;
}

// The cookie travels in lParam, so ProcessEvent can tell this source's notices from the program's
// other messages; wParam carries the TWAIN message.
void TSaneSource::Post(TW_UINT16 twMessage) {
    host_.Post(host_.Context, host_.Window, TW_HOSTMSG_NOTIFY, twMessage, cookie_);
}

void TSaneSource::EndJob() {
    // Every scan ends with the device's cancel, so the next one starts clean.
    if (deviceStarted_) sane_.cancel(handle_);
    deviceStarted_ = false;
}

// Option 0 holds the option count, so indices run from 1 to count-1. Returns the first active
// option with that name, or -1 when there is none or the count can't be read. Settability is not
// required here because the value is only read.
int TSaneSource::FindOption(const char* name) {
    SANE_Int count = 0;
    if (sane_.control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) !=
        SANE_STATUS_GOOD)
        return -1;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_.get_option_descriptor(handle_, i);
        if (d && d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap))
            return i;
    }
    return -1;
}

// Returns 0 when there is no readable numeric resolution. A FIXED value of 299.6 rounds to 300,
// and for a list-valued option only the first word is used. The buffer has one spare word beyond
// the option's size.
int32_t TSaneSource::Resolution() {
    const int i = FindOption(SANE_NAME_SCAN_RESOLUTION);
    if (i < 0) return 0;
    const SANE_Option_Descriptor* d = sane_.get_option_descriptor(handle_, i);
    if (!d || d->size < SANE_Int(sizeof(SANE_Word))) return 0;
    std::vector<SANE_Word> value(size_t(d->size) / sizeof(SANE_Word) + 1);
    if (sane_.control_option(handle_, i, SANE_ACTION_GET_VALUE, value.data(), nullptr) !=
        SANE_STATUS_GOOD)
        return 0;
    if (d->type == SANE_TYPE_FIXED) return int32_t(std::lround(SANE_UNFIX(value[0])));
    if (d->type == SANE_TYPE_INT) return value[0];
    return 0;
}

// True only when the scan-source option is a string that NamesFeeder takes for a feeder. The extra
// zero byte ends even a value that fills the whole option.
bool TSaneSource::FeederSelected() {
    const int i = FindOption(SANE_NAME_SCAN_SOURCE);
    if (i < 0) return false;
    const SANE_Option_Descriptor* d = sane_.get_option_descriptor(handle_, i);
    if (!d || d->type != SANE_TYPE_STRING || d->size <= 0) return false;
    std::vector<char> value(size_t(d->size) + 1, 0);
    if (sane_.control_option(handle_, i, SANE_ACTION_GET_VALUE, value.data(), nullptr) !=
        SANE_STATUS_GOOD)
        return false;
    return NamesFeeder(value.data());
}

// CAP_XFERCOUNT is kept by the source itself and every other capability goes to Setting. Set and
// reset need state 4, while the gets work in any state.
TW_UINT16 TSaneSource::Capability(TW_UINT16 msg, TW_CAPABILITY* capability) {
    if (!capability) return Fail(TWCC_BADVALUE);
    if (capability->Cap != CAP_XFERCOUNT) return Setting(msg, capability);
    switch (msg) {
    case MSG_SET: {
        if (state_.load() != 4) return Fail(TWCC_SEQERROR);
        if (capability->ConType != TWON_ONEVALUE || !capability->hContainer ||
            host_.BlockSize(capability->hContainer) < sizeof(TW_ONEVALUE))
            return Fail(TWCC_BADVALUE);
        TW_ONEVALUE one;
        std::memcpy(&one, host_.Lock(capability->hContainer), sizeof one);
        host_.Unlock(capability->hContainer);
        // Only the low 16 bits count, read as signed: 0xFFFF becomes -1, meaning any number of
        // pages, while 0 and anything below -1 are refused.
        const auto count = int16_t(uint16_t(one.Item & 0xFFFF));
        if (count == 0 || count < -1) return Fail(TWCC_BADVALUE);
        transferCount_ = count;
        return TWRC_SUCCESS;
    }
    case MSG_RESET:
        if (state_.load() != 4) return Fail(TWCC_SEQERROR);
        transferCount_ = -1;
        [[fallthrough]];
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: {
        // The host allocates the container and the program owns it once it is returned. MSG_RESET
        // arrives here after restoring -1 and reports that value. GETDEFAULT always reports -1;
        // the other gets report the current count.
        TW_HANDLE block = host_.Alloc(sizeof(TW_ONEVALUE));
        if (!block) return Fail(TWCC_LOWMEMORY);
        // A count of -1 is stored as 0xFFFF in the item's low 16 bits.
        TW_ONEVALUE one{TWTY_INT16,
                        uint32_t(uint16_t(msg == MSG_GETDEFAULT ? int16_t(-1) : transferCount_))};
        std::memcpy(host_.Lock(block), &one, sizeof one);
        host_.Unlock(block);
        capability->ConType = TWON_ONEVALUE;
        capability->hContainer = block;
        return TWRC_SUCCESS;
    }
    default:
        return Fail(TWCC_BADPROTOCOL);
    }
}

// Takes a one-value container for resolution, pixel type, frame or feeder, copies it out of the
// host block, and hands the typed value to the matching ScanSettings helper. A wrong item type
// leaves the condition at TWCC_BADVALUE.
TW_UINT16 TSaneSource::Setting(TW_UINT16 msg, const TW_CAPABILITY* capability) {
    const TW_UINT16 cap = capability->Cap;
    if (cap != ICAP_XRESOLUTION && cap != ICAP_PIXELTYPE && cap != ICAP_FRAMES &&
        cap != CAP_FEEDERENABLED)
        return Fail(TWCC_CAPUNSUPPORTED);
    // Only set: the settings' current values are the device's options, which
    // the source window shows.
    if (msg != MSG_SET) return Fail(TWCC_CAPUNSUPPORTED);
    if (state_.load() != 4) return Fail(TWCC_SEQERROR);
    // A frame container is larger than a plain one, so only ICAP_FRAMES checks and copies the
    // larger size; for the others the rest of container stays zero.
    const size_t wanted = cap == ICAP_FRAMES ? sizeof(TW_ONEVALUE_FRAME) : sizeof(TW_ONEVALUE);
    if (capability->ConType != TWON_ONEVALUE || !capability->hContainer ||
        host_.BlockSize(capability->hContainer) < wanted)
        return Fail(TWCC_BADVALUE);
    TW_ONEVALUE_FRAME container{};
    std::memcpy(&container, host_.Lock(capability->hContainer), wanted);
    host_.Unlock(capability->hContainer);
    TW_UINT32 item;
    // Copied bytewise into a 32-bit word because, for a plain container, these bytes hold a scalar
    // or a TW_FIX32 rather than a frame.
    std::memcpy(&item, &container.Item, sizeof item);
    TW_UINT16 condition = TWCC_BADVALUE;
    switch (cap) {
    case ICAP_XRESOLUTION:
        if (container.ItemType == TWTY_FIX32) {
            TW_FIX32 dpi;
            std::memcpy(&dpi, &item, sizeof dpi);
            condition = SetResolutionOption(sane_, handle_, FromFix32(dpi));
        }
        break;
    case ICAP_PIXELTYPE:
        if (container.ItemType == TWTY_UINT16)
            condition = SetPixelTypeOption(sane_, handle_, TW_UINT16(item));
        break;
    case ICAP_FRAMES:
        if (container.ItemType == TWTY_FRAME)
            condition = SetFrameOption(sane_, handle_, container.Item);
        break;
    case CAP_FEEDERENABLED:
        if (container.ItemType == TWTY_BOOL) condition = SetFeederOption(sane_, handle_, item != 0);
        break;
    }
    if (condition != TWCC_SUCCESS) return Fail(condition);
    // Marks the SANE options the program has now set, so Options can flag them in the window. A
    // pixel type covers both mode and bit depth, and a frame covers all four corners.
    switch (cap) {
    case ICAP_XRESOLUTION:
        setByProgram_.insert(SANE_NAME_SCAN_RESOLUTION);
        break;
    case ICAP_PIXELTYPE:
        setByProgram_.insert({SANE_NAME_SCAN_MODE, SANE_NAME_BIT_DEPTH});
        break;
    case ICAP_FRAMES:
        setByProgram_.insert(
            {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y});
        break;
    case CAP_FEEDERENABLED:
        setByProgram_.insert(SANE_NAME_SCAN_SOURCE);
        break;
    }
    return TWRC_SUCCESS;
}

// given_ counts the pages handed over in this job; PendingTransfers compares it with
// transferCount_.
TW_UINT16 TSaneSource::Enable(const TW_USERINTERFACE* ui) {
    if (!ui) return Fail(TWCC_BADVALUE);
    if (state_.load() != 4) return Fail(TWCC_SEQERROR);
    state_ = 5;
    given_ = 0;
    // A null result from OpenSourceWindow counts as no window, so the immediate scan below still
    // runs.
    if (ui->ShowUI) window_ = ui_.OpenSourceWindow(*this, identity_.ProductName);
    // Without a window of our own the scan starts at once.
    if (!window_) Scan();
    return TWRC_SUCCESS;
}

// The worker is stopped before the window closes, so no notice reaches a window that is gone. The
// untaken page is freed under the lock because PageReady writes page_ under it.
TW_UINT16 TSaneSource::Disable() {
    if (state_.load() < 5) return Fail(TWCC_SEQERROR);
    StopWorker();
    EndJob();
    window_.reset();
    {
        std::lock_guard<std::mutex> lock(pageMutex_);
        if (page_) host_.Free(page_);
        page_ = nullptr;
    }
    state_ = 4;
    return TWRC_SUCCESS;
}

// Only NOTIFY host messages carrying this source's cookie are claimed. Anything else goes back
// with MSG_NULL for the program to dispatch itself.
TW_UINT16 TSaneSource::ProcessEvent(TW_EVENT* event) {
    if (!event || !event->pEvent) return Fail(TWCC_BADVALUE);
    TW_HOSTMSG message;
    std::memcpy(&message, event->pEvent, sizeof message);
    if (message.message == TW_HOSTMSG_NOTIFY && message.lParam == cookie_) {
        event->TWMessage = TW_UINT16(message.wParam);
        return TWRC_DSEVENT;
    }
    event->TWMessage = MSG_NULL;
    return TWRC_NOTDSEVENT;
}

void TSaneSource::Scan() {
    // Ignored unless the source is enabled and idle, so a second scan request made while a page is
    // read does nothing.
    if (state_.load() != 5 || scanning_.load()) return;
    feeder_ = FeederSelected();
    // Read here: the worker must not touch the options while it reads.
    dotsPerInch_ = Resolution();
    // Set before the worker calls sane_start, so EndJob cancels the device even when the start
    // fails.
    deviceStarted_ = true;
    StartWorker(nullptr);
}

void TSaneSource::StartWorker(std::unique_ptr<TPageReader> primed) {
    // A finished worker is joined before a new one is assigned, because assigning to a joinable
    // std::thread terminates the program. A primed reader makes Work skip the device start.
    if (worker_.joinable()) worker_.join();
    stop_ = false;
    scanning_ = true;
    progress_ = 0;
    worker_ = std::thread(&TSaneSource::Work, this, std::move(primed));
}

// Steps the reader until it reports anything but GOOD. EOF means a whole page. Any other status,
// including a stop request turned into CANCELLED, reaches PageReady with no page.
void TSaneSource::Work(std::unique_ptr<TPageReader> reader) {
    SANE_Status status = SANE_STATUS_GOOD;
    if (!reader) {
        status = sane_.start(handle_);
        if (status == SANE_STATUS_GOOD) {
            reader = std::make_unique<TPageReader>(sane_, handle_, host_, dotsPerInch_);
            status = reader->Begin();
        }
    }
    while (status == SANE_STATUS_GOOD) {
        if (stop_.load()) {
            status = SANE_STATUS_CANCELLED;
            break;
        }
        status = reader->Step();
        progress_ = reader->Progress();
    }
    const bool whole = status == SANE_STATUS_EOF;
    PageReady(status, whole ? reader->Take() : nullptr, whole ? reader->Info() : TW_IMAGEINFO{});
}

void TSaneSource::PageReady(SANE_Status status, TW_HANDLE page, const TW_IMAGEINFO& info) {
    // stop_ is read before the page is stored. A stop asked for by the program or the window needs
    // no notice to the program.
    const bool stopped = stop_.load();
    {
        std::lock_guard<std::mutex> lock(pageMutex_);
        // A previous page the program never took is freed before the new one replaces it.
        if (page_) host_.Free(page_);
        page_ = page;
        pageStatus_ = status;
        pageInfo_ = info;
    }
    scanning_ = false;
    progress_ = -1;
    if (stopped) return; // the program or the user ended the scan; nothing to announce
    if (status == SANE_STATUS_CANCELLED) {
        Post(MSG_CLOSEDSREQ); // cancelled at the device
        return;
    }
    // State 6 also follows a failed read: NativeTransfer then reports the failure instead of a
    // page.
    state_ = 6;
    Post(MSG_XFERREADY);
}

// Only a started thread is joined. The device is cancelled only while a read is still running; the
// job's own cancel is left to EndJob.
void TSaneSource::StopWorker() {
    if (worker_.joinable()) {
        stop_ = true;
        // A read that waits for the device returns at once after a cancel.
        if (scanning_.load()) sane_.cancel(handle_);
        worker_.join();
    }
}

TW_UINT16 TSaneSource::ImageInfo(TW_IMAGEINFO* info) {
    if (!info) return Fail(TWCC_BADVALUE);
    const int state = state_.load();
    if (state != 6 && state != 7) return Fail(TWCC_SEQERROR);
    // The program may ask before PageReady has run, so the join makes the answer describe the
    // finished page.
    if (worker_.joinable()) worker_.join();
    std::lock_guard<std::mutex> lock(pageMutex_);
    // Only a page that came has a description; a failure is told by the
    // transfer itself.
    if (pageStatus_ != SANE_STATUS_EOF || pageInfo_.ImageWidth == 0) return Fail(TWCC_SEQERROR);
    *info = pageInfo_;
    return TWRC_SUCCESS;
}

TW_UINT16 TSaneSource::NativeTransfer(TW_HANDLE* image) {
    if (!image) return Fail(TWCC_BADVALUE);
    if (state_.load() != 6) return Fail(TWCC_SEQERROR);
    if (worker_.joinable()) worker_.join();
    std::lock_guard<std::mutex> lock(pageMutex_);
    // On success the page block goes to the program, which then owns it; page_ is cleared so this
    // source never frees it.
    if (pageStatus_ == SANE_STATUS_EOF && page_) {
        *image = page_;
        page_ = nullptr;
        ++given_;
        state_ = 7;
        return TWRC_XFERDONE;
    }
    // With no page, the device job is cancelled at once. A cancel at the device gives TWRC_CANCEL,
    // and any other status gives a failure whose condition ConditionFromSane picks.
    EndJob();
    if (pageStatus_ == SANE_STATUS_CANCELLED) return TWRC_CANCEL;
    return Fail(ConditionFromSane(pageStatus_));
}

TW_UINT16 TSaneSource::PendingTransfers(TW_UINT16 msg, TW_PENDINGXFERS* pending) {
    if (!pending) return Fail(TWCC_BADVALUE);
    pending->EOJ = 0;
    const int state = state_.load();
    if (msg == MSG_GET) {
        // 0xFFFF with a feeder, because the number of sheets is unknown; 1 on a flatbed; 0 before
        // any page is ready.
        pending->Count = state >= 6 ? (feeder_ ? 0xFFFF : 1) : 0;
        return TWRC_SUCCESS;
    }
    if (msg == MSG_RESET) {
        if (state < 6) return Fail(TWCC_SEQERROR);
        // Reset drops the running read and any untaken page and returns to state 5 with nothing
        // pending.
        StopWorker();
        EndJob();
        {
            std::lock_guard<std::mutex> lock(pageMutex_);
            if (page_) host_.Free(page_);
            page_ = nullptr;
        }
        pending->Count = 0;
        state_ = 5;
        return TWRC_SUCCESS;
    }
    if (msg != MSG_ENDXFER) return Fail(TWCC_BADPROTOCOL);
    if (state < 6) return Fail(TWCC_SEQERROR);
    // Example: with a count of 2, the job ends once two pages have been given. Ending in state 6
    // means the page was never taken, so the job ends too. A count of -1 never ends it here.
    const bool countReached = transferCount_ > 0 && given_ >= transferCount_;
    if (!feeder_ || countReached || state == 6) {
        EndJob();
        pending->Count = 0;
        state_ = 5;
        return TWRC_SUCCESS;
    }
    // A feeder: find out now whether another page comes, so that a feeder
    // that runs out ends the job normally after the pages it gave. The next
    // page is started and its first read made here; the rest of it is read
    // on the worker.
    SANE_Status status = sane_.start(handle_);
    std::unique_ptr<TPageReader> reader;
    if (status == SANE_STATUS_GOOD) {
        reader = std::make_unique<TPageReader>(sane_, handle_, host_, dotsPerInch_);
        status = reader->Begin();
        if (status == SANE_STATUS_GOOD) status = reader->Step();
    }
    // NO_DOCS from the start or the first read means the feeder is empty, so the job ends after
    // the pages already given. Any other failure still returns Count 0xFFFF and reaches the
    // program through PageReady and the next transfer.
    if (status == SANE_STATUS_NO_DOCS) {
        EndJob();
        pending->Count = 0;
        state_ = 5;
        return TWRC_SUCCESS;
    }
    pending->Count = 0xFFFF; // more to come, how many is unknown
    state_ = 5;
    if (status == SANE_STATUS_GOOD) {
        StartWorker(std::move(reader));
    } else {
        // A page read whole by its first step is handed to PageReady here, with no worker.
        const bool whole = status == SANE_STATUS_EOF;
        PageReady(status, whole ? reader->Take() : nullptr,
                  whole ? reader->Info() : TW_IMAGEINFO{});
    }
    return TWRC_SUCCESS;
}

int TSaneSource::Progress() {
    // -1 whenever no scan runs; otherwise the reader's last reported progress.
    return scanning_.load() ? progress_.load() : -1;
}

void TSaneSource::Cancel() {
    // After the read stops and the device job is cancelled, the program is asked to close the
    // source.
    StopWorker();
    EndJob();
    Post(MSG_CLOSEDSREQ);
}

// Lists the active, settable options the window can edit: one-word numbers and strings that have a
// list or range constraint. Longer numbers and unconstrained options are left out.
std::vector<TOptionView> TSaneSource::Options() {
    std::vector<TOptionView> views;
    SANE_Int count = 0;
    if (sane_.control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) !=
        SANE_STATUS_GOOD)
        return views;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_.get_option_descriptor(handle_, i);
        if (!d || !d->name || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap))
            continue;
        const bool number = d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED;
        if (!(number && d->size == SANE_Int(sizeof(SANE_Word))) && d->type != SANE_TYPE_STRING)
            continue;
        TOptionView view;
        view.index = i;
        view.name = d->name;
        view.title = d->title ? d->title : d->name;
        view.setByProgram = setByProgram_.count(view.name) != 0;
        // At least 4 bytes so a one-word number always fits, plus a zero byte that ends a string
        // value.
        std::vector<char> value(size_t(std::max<SANE_Int>(d->size, 4)) + 1, 0);
        if (sane_.control_option(handle_, i, SANE_ACTION_GET_VALUE, value.data(), nullptr) !=
            SANE_STATUS_GOOD)
            continue;
        auto asNumber = [&](SANE_Word w) {
            return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
        };
        if (number) {
            SANE_Word w;
            std::memcpy(&w, value.data(), sizeof w);
            view.current = FormatNumber(asNumber(w));
        } else {
            view.current = value.data();
        }
        if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
            for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s)
                view.choices.push_back(*s);
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && number) {
            const SANE_Word* list = d->constraint.word_list;
            // A SANE word list's first element is its length, so the values are list[1] through
            // list[list[0]].
            for (SANE_Word k = 1; k <= list[0]; ++k)
                view.choices.push_back(FormatNumber(asNumber(list[k])));
        } else if (d->constraint_type == SANE_CONSTRAINT_RANGE && number) {
            view.minimum = asNumber(d->constraint.range->min);
            view.maximum = asNumber(d->constraint.range->max);
            view.step = asNumber(d->constraint.range->quant);
        } else {
            continue;
        }
        views.push_back(view);
    }
    // The settings every user looks for come first.
    auto rank = [](const TOptionView& v) {
        if (v.name == SANE_NAME_SCAN_SOURCE) return 0;
        if (v.name == SANE_NAME_SCAN_MODE) return 1;
        if (v.name == SANE_NAME_SCAN_RESOLUTION) return 2;
        return 3;
    };
    // stable_sort keeps SANE's order within each rank: source, mode and resolution lead, and the
    // rest follow as the device lists them.
    std::stable_sort(views.begin(), views.end(),
                     [&](const TOptionView& a, const TOptionView& b) { return rank(a) < rank(b); });
    return views;
}

// Returns true only when the backend asks for the options to be reread, telling the window to
// rebuild its list. A set the backend refuses is not reported. Refused while scanning, because the
// worker is using the device.
bool TSaneSource::SetOption(int index, const std::string& text) {
    const SANE_Option_Descriptor* d = sane_.get_option_descriptor(handle_, index);
    if (!d || scanning_.load()) return false;
    SANE_Int info = 0;
    if (d->type == SANE_TYPE_STRING) {
        std::vector<char> value(size_t(std::max<SANE_Int>(d->size, 1)), 0);
        // The text is cut to the option's size less one, so the value stays zero-terminated.
        std::memcpy(value.data(), text.data(), std::min(text.size(), value.size() - 1));
        sane_.control_option(handle_, index, SANE_ACTION_SET_VALUE, value.data(), &info);
    } else if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) {
        double number = 0;
        try {
            number = std::stod(text);
        } catch (const std::exception&) {
            return false;
        }
        // FIXED keeps fractions, so 1.5 stays 1.5; INT rounds, so 2.6 becomes 3.
        SANE_Word w =
            d->type == SANE_TYPE_FIXED ? SANE_FIX(number) : SANE_Word(std::lround(number));
        sane_.control_option(handle_, index, SANE_ACTION_SET_VALUE, &w, &info);
    } else {
        return false;
    }
    return (info & SANE_INFO_RELOAD_OPTIONS) != 0;
}

} // namespace twaindsm

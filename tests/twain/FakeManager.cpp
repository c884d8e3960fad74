// A manager library that answers from the test's script: lists the scripted
// sources, posts MSG_XFERREADY or MSG_CLOSEDSREQ through the host link and
// hands over small 24-bit pictures whose width tells which image of the job
// it is (image k is k + 1 pixels wide).
#include "FakeManagerScript.h"

#include <cstring>

namespace {

// The one script object; tests reach it through FakeManagerScript, and every answer below reads or
// updates it.
fakedsm::TScript script;
// A copy of the host's callbacks, taken at a successful MSG_OPENDSM. Posting, image blocks and
// capability containers all go through it.
TW_HOSTLINK link{};
// The index of the next source reported by MSG_GETFIRST and MSG_GETNEXT.
size_t listPosition = 0;
// The number of images finished in the current job. It is reset at MSG_ENABLEDS and advanced at
// MSG_ENDXFER, and the next image is given + 1 pixels wide.
int given = 0;
// Marks the notifications this library posts, so the DAT_EVENT answer can tell them from other
// host messages.
constexpr intptr_t kOurs = 0x5EED;

// The Id is index + 1, so the first scripted source gets Id 1. The product name is the scripted
// source's name.
void FillIdentity(TW_IDENTITY& id, size_t index) {
    std::memset(&id, 0, sizeof id);
    id.Id = TW_UINT32(index + 1);
    id.Version.MajorNum = 2;
    id.Version.MinorNum = 5;
    id.Version.Language = 13;
    std::strcpy(id.Version.Info, "fake info");
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 9;
    id.SupportedGroups = DG_IMAGE | DG_CONTROL;
    std::strcpy(id.Manufacturer, "Fake Maker");
    std::strcpy(id.ProductFamily, "Fake Family");
    std::strncpy(id.ProductName, script.sources[index].c_str(), 33);
}

// The TWAIN message travels in wParam with kOurs in lParam; DAT_EVENT reads both back out.
void Post(TW_UINT16 twMessage) {
    link.Post(link.Context, link.Window, TW_HOSTMSG_NOTIFY, twMessage, kOurs);
}

// Makes a bottom-up, 24-bit, uncompressed DIB with 2 rows. For index 2 the width is 3, the stride
// is (9 + 3) & ~3 = 12, and the block is 40 + 24 = 64 bytes. Blue encodes the index and column,
// and green encodes the stored row.
TW_HANDLE MakeImage(int index) {
    const int32_t width = index + 1, height = 2;
    const int32_t stride = (width * 3 + 3) & ~3;
    const size_t size = 40 + size_t(stride) * height;
    TW_HANDLE block = link.Alloc(size);
    auto* bytes = static_cast<uint8_t*>(link.Lock(block));
    // The words are biSize 40, width, a positive height (bottom-up), then biPlanes 1 and
    // biBitCount 24 sharing one 32-bit word. The rest are zeros: no compression and no colour
    // table.
    const uint32_t header[10] = {
        40, uint32_t(width), uint32_t(height), 1u | (24u << 16), 0, 0, 0, 0, 0, 0};
    std::memcpy(bytes, header, 40);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = bytes + 40 + y * stride + x * 3;
            p[0] = uint8_t(10 * index + x); // blue
            p[1] = uint8_t(100 + y);        // green: bottom stored row first
            p[2] = 200;                     // red
        }
    link.Unlock(block);
    ++script.blocksHandedOut;
    return block;
}

// Answers any call with no scripted answer left. Kinds of call it does not know all get
// TWRC_SUCCESS.
TW_UINT16 Default(pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    (void)dest;
    if (dg == DG_CONTROL && dat == DAT_STATUS) {
        static_cast<TW_STATUS*>(data)->ConditionCode = script.conditionCode;
        return script.statusResult;
    }
    // A host link is accepted only if its magic and size match; otherwise the call fails and the
    // earlier link stays.
    if (dat == DAT_PARENT && msg == MSG_OPENDSM) {
        const auto* host = static_cast<const TW_HOSTLINK*>(data);
        if (!host || host->Magic != TW_HOSTLINK_MAGIC || host->Size != sizeof(TW_HOSTLINK))
            return TWRC_FAILURE;
        link = *host;
        return TWRC_SUCCESS;
    }
    if (dat == DAT_IDENTITY) {
        auto* id = static_cast<TW_IDENTITY*>(data);
        switch (msg) {
        // GETFIRST restarts at 0 and falls through without advancing, while GETNEXT advances
        // first. With two sources, GETFIRST gives 0, GETNEXT gives 1, and the next GETNEXT gives
        // TWRC_ENDOFLIST.
        case MSG_GETFIRST:
            listPosition = 0;
            [[fallthrough]];
        case MSG_GETNEXT:
            if (msg == MSG_GETNEXT) ++listPosition;
            if (listPosition >= script.sources.size()) return TWRC_ENDOFLIST;
            FillIdentity(*id, listPosition);
            return TWRC_SUCCESS;
        case MSG_GETDEFAULT:
            FillIdentity(*id, 0);
            return TWRC_SUCCESS;
        case MSG_USERSELECT:
            // userChoice is used directly as an index into the sources.
            FillIdentity(*id, script.userChoice);
            return TWRC_SUCCESS;
        default:
            return TWRC_SUCCESS;
        }
    }
    if (dat == DAT_CAPABILITY) {
        auto* cap = static_cast<TW_CAPABILITY*>(data);
        // MSG_SET returns the scripted result without reading the container. That container is
        // read only in DSM_Entry's log step.
        if (msg == MSG_SET) return script.capSetResult;
        if (msg == MSG_GET && script.capGetReturnsContainer) {
            // Counted, so tests can compare blocks handed out with blocks the component frees.
            cap->hContainer = link.Alloc(sizeof(TW_ONEVALUE));
            ++script.blocksHandedOut;
        }
        return TWRC_SUCCESS;
    }
    if (dat == DAT_USERINTERFACE && msg == MSG_ENABLEDS) {
        // Enabling starts a new job, so the width sequence begins again at 1.
        given = 0;
        Post(script.closeAtStart ? MSG_CLOSEDSREQ : MSG_XFERREADY);
        return TWRC_SUCCESS;
    }
    if (dat == DAT_EVENT) {
        auto* event = static_cast<TW_EVENT*>(data);
        const auto* m = static_cast<const TW_HOSTMSG*>(event->pEvent);
        // Only a notify message carrying kOurs is a source event; its TWAIN message is the wParam
        // that Post put there.
        if (m->message == TW_HOSTMSG_NOTIFY && m->lParam == kOurs) {
            event->TWMessage = TW_UINT16(m->wParam);
            return TWRC_DSEVENT;
        }
        return TWRC_NOTDSEVENT;
    }
    if (dg == DG_IMAGE && dat == DAT_IMAGEINFO) {
        auto* info = static_cast<TW_IMAGEINFO*>(data);
        // The announced width matches the width MakeImage will give. A scripted length larger than
        // 2 lets a test see a page that ended early.
        info->ImageWidth = given + 1;
        info->ImageLength = script.announcedLength;
        return TWRC_SUCCESS;
    }
    if (dg == DG_IMAGE && dat == DAT_IMAGENATIVEXFER) {
        // The hook runs before the image is made, within the same transfer call.
        if (script.duringTransfer) script.duringTransfer();
        *static_cast<TW_HANDLE*>(data) = MakeImage(given);
        return TWRC_XFERDONE;
    }
    if (dat == DAT_PENDINGXFERS) {
        auto* pending = static_cast<TW_PENDINGXFERS*>(data);
        // For example, with 3 images, the first MSG_ENDXFER leaves 2 pending and posts again, and
        // the third leaves 0 and posts nothing. Any other message reports nothing pending.
        if (msg == MSG_ENDXFER) {
            ++given;
            pending->Count = TW_UINT16(script.images - given);
            if (pending->Count != 0) Post(script.closeAfterFirst ? MSG_CLOSEDSREQ : MSG_XFERREADY);
        } else {
            pending->Count = 0;
        }
        return TWRC_SUCCESS;
    }
    return TWRC_SUCCESS;
}

} // namespace

// Exported with default visibility so the tests can find it with dlsym in the loaded library.
extern "C" __attribute__((visibility("default"))) fakedsm::TScript* FakeManagerScript() {
    return &script;
}

// Every call is logged before it is answered, including calls a scripted answer then handles.
extern "C" __attribute__((visibility("default"))) TW_UINT16
DSM_Entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
          TW_MEMREF data) {
    fakedsm::TCall call;
    call.dg = dg;
    call.dat = dat;
    call.msg = msg;
    // Tells calls addressed to a source apart from calls to the manager itself.
    call.toSource = dest != nullptr;
    if (origin) call.origin = *origin;
    if (dat == DAT_USERINTERFACE && data) {
        call.showUI = static_cast<TW_USERINTERFACE*>(data)->ShowUI;
        call.modalUI = static_cast<TW_USERINTERFACE*>(data)->ModalUI;
    }
    if (dat == DAT_CAPABILITY && data) {
        const auto* cap = static_cast<TW_CAPABILITY*>(data);
        call.cap = cap->Cap;
        call.conType = cap->ConType;
        // Only a MSG_SET that carries a container is opened, to record its size and its single
        // value.
        if (msg == MSG_SET && cap->hContainer) {
            call.containerSize = link.BlockSize(cap->hContainer);
            const auto* one = static_cast<const TW_ONEVALUE*>(link.Lock(cap->hContainer));
            call.itemType = one->ItemType;
            call.item = one->Item;
            link.Unlock(cap->hContainer);
        }
    }
    if (dat == DAT_EVENT && data)
        call.eventMessage =
            static_cast<const TW_HOSTMSG*>(static_cast<TW_EVENT*>(data)->pEvent)->message;
    script.log.push_back(call);

    // Scripted answers for a (dat, msg) pair are used front first. Once the deque is empty,
    // Default answers. A scripted answer bypasses Default's state changes, so, for example, a
    // scripted TWRC_FAILURE for a transfer hands over no block.
    auto scripted = script.answers.find(fakedsm::Key(dat, msg));
    if (scripted != script.answers.end() && !scripted->second.empty()) {
        const TW_UINT16 rc = scripted->second.front();
        scripted->second.pop_front();
        // A scripted success of a transfer still hands over a picture.
        if (rc == TWRC_XFERDONE) *static_cast<TW_HANDLE*>(data) = MakeImage(given);
        return rc;
    }
    return Default(dest, dg, dat, msg, data);
}

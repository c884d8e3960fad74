#pragma once
// The script and the log of the fake manager library that the component tests
// load as "twain_32.so". The test reaches the library's one script object
// through FakeManagerScript(), looked up in the same loaded library.
#include "platform/core/Files.h"
#include "twain/twainh.h"

#include <dlfcn.h>
#include <stdexcept>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fakedsm {

struct TCall {
    TW_UINT32 dg = 0;
    TW_UINT16 dat = 0;
    TW_UINT16 msg = 0;
    bool toSource = false;      // a destination identity was given
    TW_IDENTITY origin{};       // copy of the origin identity
    TW_UINT16 showUI = 0;       // DAT_USERINTERFACE
    TW_UINT16 modalUI = 0;      // DAT_USERINTERFACE
    TW_UINT16 cap = 0;          // DAT_CAPABILITY
    TW_UINT16 conType = 0;      // DAT_CAPABILITY
    size_t containerSize = 0;   // DAT_CAPABILITY MSG_SET: the block's size
    TW_UINT16 itemType = 0;     // DAT_CAPABILITY MSG_SET: the one value
    TW_UINT32 item = 0;         // DAT_CAPABILITY MSG_SET: the one value
    TW_UINT32 eventMessage = 0; // DAT_EVENT: the message offered
};

constexpr uint32_t Key(TW_UINT16 dat, TW_UINT16 msg) {
    return (uint32_t(dat) << 16) | msg;
}

struct TScript {
    std::vector<std::string> sources{"Only Source"};
    size_t userChoice = 0;
    // Next answers for (dat, msg), taken in turn before the default behaviour.
    std::map<uint32_t, std::deque<TW_UINT16>> answers;
    TW_UINT16 conditionCode = 0; // what DAT_STATUS reports
    TW_UINT16 statusResult = TWRC_SUCCESS;
    int images = 1;            // images in one job
    bool closeAtStart = false; // post MSG_CLOSEDSREQ instead of the first MSG_XFERREADY
    bool closeAfterFirst = false;
    TW_UINT16 capSetResult = TWRC_SUCCESS;
    bool capGetReturnsContainer = true;
    // DAT_IMAGEINFO's ImageLength (0: none announced); the images have 2 lines.
    int32_t announcedLength = 0;
    // Runs while an image is transferred (the world changing during a scan).
    std::function<void()> duringTransfer;

    std::vector<TCall> log;
    int blocksHandedOut = 0;
    // Reset between tests.
    void Clear() { *this = TScript(); }
};

} // namespace fakedsm

extern "C" fakedsm::TScript* FakeManagerScript();

namespace fakedsm {

// The script of the fake library beside the test binary. The component loads
// and releases the library on every command; holding it open here keeps the
// script alive in between.
inline TScript& Script() {
    static void* handle =
        dlopen((plat::ProgramDirectory() + "twain_32.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(dlerror());
    static auto* script = reinterpret_cast<TScript* (*)()>(dlsym(handle, "FakeManagerScript"))();
    return *script;
}

} // namespace fakedsm

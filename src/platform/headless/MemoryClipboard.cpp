/*
 * Keeps one packed DIB block in memory behind IClipboard: SetDib takes over the caller's block and
 * frees the previous one, GetDib hands out a fresh copy, and Empty or destruction frees the stored
 * block. Open and Close only flip a flag that Empty and SetDib check.
 */
#include "platform/headless/MemoryClipboard.h"

#include "platform/core/Exceptions.h"
#include "platform/headless/EventLog.h"

#include <cstring>

namespace plat::headless {

TMemoryClipboard::~TMemoryClipboard() {
    GlobalFree(dib_);
}

// Opening is not counted: a second Open fails until Close.
bool TMemoryClipboard::Open() {
    if (open_) return false;
    open_ = true;
    return true;
}

void TMemoryClipboard::Close() {
    open_ = false;
}

void TMemoryClipboard::Empty() {
    if (!open_) throw EInvalidOperation("The clipboard is not open");
    dib_ = GlobalFree(dib_);
}

void TMemoryClipboard::SetDib(HGLOBAL dib) {
    if (!open_) {
        GlobalFree(dib); // ownership passed to us either way
        throw EInvalidOperation("The clipboard is not open");
    }
    GlobalFree(dib_);
    dib_ = dib;
    ++sets_;
    if (log_) log_->Add("clipboard: picture");
}

// The caller owns the copy; the stored block stays for later reads.
HGLOBAL TMemoryClipboard::GetDib() {
    if (!dib_) return nullptr;
    const size_t size = GlobalSize(dib_);
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!copy) throw EOutOfMemory("Out of memory");
    std::memcpy(GlobalLock(copy), GlobalLock(dib_), size);
    GlobalUnlock(copy);
    GlobalUnlock(dib_);
    return copy;
}

std::vector<uint8_t> TMemoryClipboard::DibBytes() const {
    if (!dib_) return {};
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(dib_));
    std::vector<uint8_t> copy(bytes, bytes + GlobalSize(dib_));
    GlobalUnlock(dib_);
    return copy;
}

} // namespace plat::headless

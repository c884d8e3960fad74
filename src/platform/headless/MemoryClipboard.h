#pragma once
// A clipboard in memory: one packed DIB at a time.
#include "platform/core/Clipboard.h"

#include <cstdint>
#include <vector>

namespace plat::headless {

class TEventLog;

class TMemoryClipboard final : public IClipboard {
public:
    explicit TMemoryClipboard(TEventLog* log = nullptr) : log_(log) {}
    ~TMemoryClipboard() override;
    TMemoryClipboard(const TMemoryClipboard&) = delete;
    TMemoryClipboard& operator=(const TMemoryClipboard&) = delete;

    bool Open() override;
    void Close() override;
    void Empty() override;
    void SetDib(HGLOBAL dib) override;
    HGLOBAL GetDib() override;
    bool HasPicture() override { return dib_ != nullptr; }

    bool IsOpen() const { return open_; }
    // The stored block's bytes (empty when there is no picture).
    std::vector<uint8_t> DibBytes() const;
    // How many pictures were set since construction.
    int SetCount() const { return sets_; }

private:
    TEventLog* log_;
    HGLOBAL dib_ = nullptr;
    bool open_ = false;
    int sets_ = 0;
};

} // namespace plat::headless

#pragma once
// Reads one scanned page from a SANE device straight into the memory block
// that the transfer hands over: a packed device-independent bitmap (40-byte
// header, colour table, bottom-up rows padded to 4 bytes). Each line lands in
// its final row and is converted there (RGB to BGR, SANE's 1 = black to the
// colour table's 1 = white), so the page is never held twice. Only devices of
// unknown height (hand scanners) are gathered first and copied once at the end.
//
//   grey, 1 bit   -> 1-bit DIB, black and white table
//   grey, 8/16    -> 8-bit DIB, grey ramp table (16-bit samples keep the high byte)
//   colour, 8/16  -> 24-bit DIB, one or three frames
#include "twain/twainh.h"
#include "twaindsm/SaneApi.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace twaindsm {

class TPageReader {
public:
    TPageReader(const TSaneApi& sane, SANE_Handle handle, const TW_HOSTLINK& host,
                int32_t dotsPerInch);
    ~TPageReader();
    TPageReader(const TPageReader&) = delete;
    TPageReader& operator=(const TPageReader&) = delete;

    // Call after sane_start succeeded: takes the frame's parameters and
    // allocates the block. SANE_STATUS_GOOD or the failure.
    SANE_Status Begin();
    // One read from the device. GOOD while the page goes on, EOF when it is
    // complete (the block is then ready), anything else is the failure.
    SANE_Status Step();
    // Steps until the page ends or stop is set (which gives CANCELLED).
    SANE_Status ReadAll(const std::atomic<bool>& stop);
    // The finished page; the caller owns it afterwards.
    TW_HANDLE Take();
    // Per mille of the page read so far.
    int Progress() const { return progress_.load(); }
    // The page as DAT_IMAGEINFO describes it: its length is the one the
    // device announced when the page began (-1 for a device that did not
    // know it), so a page it ended early shows as shorter than announced.
    TW_IMAGEINFO Info() const;

private:
    SANE_Status BeginFrame();
    SANE_Status FinishFrame();
    void StoreLine(const uint8_t* line, uint8_t* row);
    uint8_t* Row(int32_t y);
    SANE_Status BuildGatheredBlock();
    void Release();

    const TSaneApi& sane_;
    SANE_Handle handle_;
    const TW_HOSTLINK& host_;
    int32_t dotsPerInch_;

    SANE_Parameters params_{};
    int bits_ = 0;           // of the DIB
    int32_t width_ = 0;      // pixels
    int32_t height_ = 0;     // -1 while unknown
    int32_t announced_ = 0;  // the device's lines per page, -1 when unknown
    int32_t stride_ = 0;     // DIB row
    size_t headerBytes_ = 0; // header and colour table
    TW_HANDLE block_ = nullptr;
    uint8_t* bytes_ = nullptr;      // locked block
    std::vector<uint8_t> gathered_; // rows of a page of unknown height, top first
    std::vector<uint8_t> scratch_;  // one SANE line when it cannot be read in place
    bool direct_ = false;
    int channel_ = -1; // BGR byte of a single-colour frame, -1 for whole pixels
    int32_t line_ = 0; // current line of the frame
    int32_t fill_ = 0; // bytes of it read so far
    int framesDone_ = 0;
    int zeroReads_ = 0;
    uint64_t bytesRead_ = 0;
    std::atomic<int> progress_{0};
};

} // namespace twaindsm

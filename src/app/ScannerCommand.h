#pragma once
// Scanning from the command line: one acquisition through the TWAIN manager
// library, with the scanner component set up as the main window sets it up.
// Without a display the message loop and the clipboard the component needs
// are the headless ones, installed for the duration of the call.
#include "platform/core/Bitmap.h"

#include "platform/core/MemoryBlocks.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv {

// The product names of the sources the manager offers, in its order (empty
// when it offers none). Raises plat::Exception when the manager library
// cannot be loaded or reports an error.
std::vector<std::string> ScannerSources();

// Acquires one picture from the source of that product name (empty: the
// manager's default source), with or without the source's own window; a
// page the scanner ended early is kept as far as it came and marked. Raises
// plat::Exception "Error to load TWAIN_32.DLL: ..." (naming the file and
// why) when there is no manager library or it is turned away, "Error from
// state: S. Error type: E" and a line naming the condition for a reported
// TWAIN error, and a message naming the sources when no source has that name.
struct TScannedPage {
    std::unique_ptr<plat::TBitmap> Bitmap;
    // Lines the scanner announced for the page when it ended it early (the
    // bitmap holds the lines that came); 0 for a whole page.
    int32_t AnnouncedLines = 0;
};
TScannedPage AcquireFromScanner(const std::string& source, bool showUi);

// The settings of a document scan; each one that is given goes to the
// source before it is enabled.
struct TDocumentScanSettings {
    std::string Source; // product name; empty: the manager's default source
    bool ShowUi = false;
    // Pages to take: 0 for every page the feeder holds. More than one page
    // (or 0) takes them from the document feeder.
    int Pages = 1;
    std::optional<double> DotsPerInch;
    std::optional<uint16_t> PixelType; // TWPT_BW, TWPT_GRAY, TWPT_RGB
    // Left, top, width, height in millimetres.
    std::optional<std::array<double, 4>> AreaMillimetres;
};

// How a document scan ended.
struct TDocumentScanOutcome {
    int Pages = 0;          // pages handed to the page handler
    std::string Failure;    // empty when every page came
    bool Cancelled = false; // ended by a cancel (at the source or the device)
};

// Scans the pages one after the other, handing each (a packed DIB block the
// handler owns from then on, numbered from 1) to onPage as soon as it came,
// while the source reads the next: one page is held at a time. A failure
// after pages came ends the job: those pages stay handed over and the
// outcome's Failure names the page that failed ("Page 4 failed: " and the
// TWAIN error). Raises plat::Exception as AcquireFromScanner does for a
// failure before any page came, and for settings the source refuses.
TDocumentScanOutcome
ScanDocument(const TDocumentScanSettings& settings,
             const std::function<void(plat::HGLOBAL page, int number)>& onPage);

// "The scanner ended the page early: L of A lines came." for a short page.
std::string ShortPageText(const TScannedPage& page);

} // namespace kv

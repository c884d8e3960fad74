#pragma once
// Scanning from the command line: one acquisition through the TWAIN manager
// library, with the scanner component set up as the main window sets it up.
// Without a display the message loop and the clipboard the component needs
// are the headless ones, installed for the duration of the call.
#include "platform/core/Bitmap.h"

#include <memory>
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

// "The scanner ended the page early: L of A lines came." for a short page.
std::string ShortPageText(const TScannedPage& page);

} // namespace kv

#pragma once
// The name the save dialog proposes for a picture: what it is and when it
// was taken, with the extension the chosen entry writes, as desktop capture
// tools name their files ("Screenshot 2026-12-13 21-34-07.png").
#include <ctime>
#include <string>

namespace kv {

// kind, a space, then the local date and time of when as
// "YYYY-MM-DD HH-MM-SS" (no colons: other systems refuse them in names).
std::string PictureTitle(const std::string& kind, std::time_t when);

// The title completed as a name typed without extension in the dialog's
// entry filterIndex (1-based) of filter, then renamed as that entry's writer
// renames it (".TIF", ".gif", ".pdf"); so the proposal is the file written.
std::string ProposedFileName(const std::string& title, const std::string& filter, int filterIndex);

} // namespace kv

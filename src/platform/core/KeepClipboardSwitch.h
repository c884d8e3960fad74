#pragma once
// The command-line switch of the keeper, the fresh run of the program that
// serves the window's last copy after the window ends: the picture (a Windows
// bitmap file) comes on standard input. The Qt clipboard starts the keeper;
// the program recognises the switch without loading Qt.

namespace plat {

inline constexpr const char* KeepClipboardSwitch = "--keep-clipboard";

} // namespace plat

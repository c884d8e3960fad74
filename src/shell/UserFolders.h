#pragma once
// The user's folders as the desktop names them.
#include <string>

namespace kv {

// The user's home folder ($HOME, else the password database).
std::string HomeFolder();
// The user's Pictures folder: XDG_PICTURES_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config) when that folder exists,
// else ~/Pictures when it exists, else the home folder.
std::string PicturesFolder();

} // namespace kv

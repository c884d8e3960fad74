#pragma once
// The clipboard of a Wayland session for a program without a window: only a
// client with the keyboard focus may set the selection through the core
// protocol, so a picture that must stay after the command ends is handed to
// wl-copy (wl-clipboard), which serves it until another program takes the
// clipboard over.
#include <cstdint>
#include <vector>

namespace plat {

// Whether wl-copy is on the PATH.
bool WlCopyAvailable();

// Hands the PNG file's bytes to wl-copy as image/png and returns once wl-copy
// has taken them (its foreground process has ended). Raises plat::Exception
// with wl-copy's own message when it fails, or when it cannot be started.
void ServeWithWlCopy(const std::vector<uint8_t>& png);

} // namespace plat

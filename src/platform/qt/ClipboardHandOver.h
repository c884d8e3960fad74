#pragma once
// A picture the window put on the desktop clipboard stays there after the
// window ends, as desktop users expect of a copy: the ending process hands
// it to a keeper, a fresh run of the program that serves it in the
// background (ServeClipboardInBackground) until another program takes the
// clipboard over.
#include "platform/core/KeepClipboardSwitch.h"

#include <string>

namespace plat {

// When this process owns the desktop clipboard and it holds a picture,
// starts program (this program's file) as the keeper and hands it the
// picture in an unnamed in-memory file, then returns without waiting for it,
// so that the caller can end at once. Returns whether a keeper was started;
// raises plat::Exception with the reason when one was needed and could not
// be started. Needs the running QGuiApplication and the installed screen.
bool HandClipboardToKeeper(const std::string& program);

} // namespace plat

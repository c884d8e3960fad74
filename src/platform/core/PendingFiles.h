#pragma once
// Names removed when the process is ended by a signal.
//
// A save that has to give its new file a name before the file is complete
// (where the file system cannot create a file without one) would otherwise
// leave that half-written file behind when the user interrupts the program
// (Ctrl+C, a closed terminal, `kill`). While such a name is remembered, the
// signals that end a process and can be caught (SIGINT, SIGTERM, SIGHUP)
// remove it, then end the process by the same signal as before, so the exit
// status is unchanged. A signal the process ignores stays ignored, and one
// that has a handler of its own keeps it (its handler then owns the cleanup).
// SIGKILL cannot be caught: against it only a file created without a name
// helps, which the kernel removes with the process.
#include <string>

namespace plat {

// Remembers name (which should be absolute, as the working folder may
// change) until ForgetPendingFile; returns the handle to forget it by, or -1
// when too many are pending at once (the name is then not removed on a
// signal). Thread-safe.
int RememberPendingFile(const std::string& name);
// Forgets a name remembered before; -1 is ignored. Does not remove the file.
void ForgetPendingFile(int handle);

} // namespace plat

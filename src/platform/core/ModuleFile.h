#pragma once
// Checks made on a shared object before it is loaded (see TModule::Load).
// Loading runs the module's constructors, so anything that is not a complete
// shared object for this machine, or that someone other than root or the user
// could have replaced, must be turned away while it is still just a file.
#include <string>
#include <sys/stat.h>

namespace plat {

// Empty when fd, open for reading, is a regular file holding a complete ELF
// shared object of this process's class, byte order and machine (header,
// program headers, every loadable segment and the section header table inside
// the file); otherwise why not, e.g. "not an ELF file", "truncated". Reads the
// file only; never loads it.
std::string CheckSharedObject(int fd);
// The same for the file at path (opened without blocking on a FIFO).
std::string CheckSharedObjectFile(const std::string& path);

// True when the shared object open at fd (already checked as above) defines
// name in its dynamic symbol table, read from the file: a module can be told
// from other shared objects without loading it. False when it cannot tell.
bool ExportsSymbol(int fd, const std::string& name);

// Empty when what st describes (a module's file or its folder) can be changed
// by nobody but root or the user running the program: it belongs to one of
// them and neither its group nor others may write it. Otherwise why not, with
// what named in front ("the file", "its folder /x"): "the file is
// world-writable", "its folder /x belongs to user 65534 (neither root nor the
// user running the program)".
std::string CheckOwnedByUserOrRoot(const struct stat& st, const std::string& what);

} // namespace plat

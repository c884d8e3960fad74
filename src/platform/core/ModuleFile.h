#pragma once
// Checks made on a shared object before it is loaded. Loading runs the module's
// constructors, so anything that is not a complete shared object for this
// machine, or that someone other than its owner could have replaced, must be
// turned away while it is still just a file.
#include <string>

namespace plat {

// Empty when path names a regular file holding a complete ELF shared object of
// this process's class, byte order and machine (header, program headers, every
// loadable segment and the section header table inside the file); otherwise
// why not, e.g. "not an ELF file", "truncated". Reads the file only; never
// loads it.
std::string CheckSharedObjectFile(const std::string& path);

// True when the shared object at path (already checked as above) defines
// name in its dynamic symbol table, read from the file: a module can be told
// from other shared objects without loading it. False when it cannot tell.
bool ExportsSymbol(const std::string& path, const std::string& name);

// Empty when neither the file (after following links) nor the folder holding
// it may be written by a user other than its owner, i.e. neither is group- or
// world-writable; otherwise why not, e.g. "the file is world-writable".
std::string CheckWritableOnlyByOwner(const std::string& path);

} // namespace plat

#pragma once
// Files, folders and temporary files.
#include <string>
#include <sys/types.h>
#include <vector>

namespace plat {

bool FileExists(const std::string& fileName);
bool DeleteFile(const std::string& fileName); // false when it could not be deleted
// Replaces the extension (from the last "." after the last "/") with ext, which
// includes its dot; adds ext when there is none.
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
// The folder of the running program (/proc/self/exe), with a trailing "/".
std::string ProgramDirectory();
// The system's temporary folder ($TMPDIR, else /tmp), with a trailing "/".
std::string TempDirectory();
// Creates a new empty file with an exclusive, unpredictable name in the
// temporary folder, ending in suffix (e.g. ".PNG"); returns its name. Raises
// EOSError when the file cannot be created.
std::string CreateTempFile(const std::string& suffix);
// open(2) of fileName with access (O_WRONLY or O_RDWR) | O_CREAT, emptied as
// O_TRUNC would; returns the descriptor, or -1 with errno set. A file that is
// already empty (such as the one a replacement writes into) is not truncated:
// ext4 marks a truncated file to be flushed when it is closed, which would put
// a disk write into every save of a new picture.
int OpenEmptied(const std::string& fileName, int access, mode_t mode);
// Names (without folder) of the regular files of folder matching a shell
// pattern such as "*.so", sorted.
std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern);

} // namespace plat

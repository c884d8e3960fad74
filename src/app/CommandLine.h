#pragma once
// The command line: converts picture files through the save writers and lists
// the save dialog's formats.
#include <ostream>

namespace kv {

// Returns the process exit status: 0 on success, 1 when the work failed, 2 for
// a usage error. Messages go to err; listings and usage to out.
int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace kv

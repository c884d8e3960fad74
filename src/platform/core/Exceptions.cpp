#include "platform/core/Exceptions.h"

#include <cerrno>
#include <cstring>

namespace plat {

namespace {
// strerror_r comes in two flavours (GNU returns the text, XSI fills the
// buffer); these overloads take whichever the C library declares.
[[maybe_unused]] const char* ErrorText(const char* gnuResult, const char*) {
    return gnuResult;
}
[[maybe_unused]] const char* ErrorText(int xsiResult, const char* buffer) {
    return xsiResult == 0 ? buffer : "Unknown error";
}
} // namespace

std::string SysErrorMessage(int code) {
    char buffer[256] = {};
    return ErrorText(strerror_r(code, buffer, sizeof buffer), buffer);
}

void RaiseLastOSError() {
    RaiseLastOSError(errno);
}

void RaiseLastOSError(int code) {
    throw EOSError("System Error.  Code: " + std::to_string(code) + ".\n" + SysErrorMessage(code));
}

} // namespace plat

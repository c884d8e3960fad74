#pragma once
// The platform's exception family. Every failure of the system is one of these
// (or a library class derived from Exception); the message is the text the user
// sees in the error box.
#include <exception>
#include <string>

namespace plat {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }
    virtual const char* ClassName() const { return "Exception"; }

private:
    std::string message_;
};

#define PLAT_EXCEPTION(Name, Base)                                                                 \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        using Base::Base;                                                                          \
        const char* ClassName() const override { return #Name; }                                   \
    }

PLAT_EXCEPTION(EInOutError, Exception);      // file and stream I/O of the library streams
PLAT_EXCEPTION(EStreamError, Exception);     // platform stream misuse (seek origin...)
PLAT_EXCEPTION(EReadError, EStreamError);    // "Stream read error"
PLAT_EXCEPTION(EWriteError, EStreamError);   // "Stream write error"
PLAT_EXCEPTION(EFCreateError, EStreamError); // a file could not be created
PLAT_EXCEPTION(EFOpenError, EStreamError);   // a file could not be opened
PLAT_EXCEPTION(EOSError, Exception);         // the last operating-system error
PLAT_EXCEPTION(EOutOfMemory, Exception);
PLAT_EXCEPTION(EOutOfResources, Exception);
PLAT_EXCEPTION(EInvalidGraphic, Exception);
PLAT_EXCEPTION(EInvalidGraphicOperation, Exception);
PLAT_EXCEPTION(EInvalidOperation, Exception);
PLAT_EXCEPTION(EConvertError, Exception);

// Text of an operating-system error code (errno), as the system words it.
std::string SysErrorMessage(int code);

// Raises EOSError for errno: "System Error.  Code: N.\n" + SysErrorMessage(N).
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(int code);

} // namespace plat

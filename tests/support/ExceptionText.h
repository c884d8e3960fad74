#pragma once
// The one way tests expect an exception: the message of the exception of class
// E (the platform's base class unless named) that a call raises, compared with
// EXPECT_EQ against the exact text:
//     EXPECT_EQ(kvtest::MessageOf<plat::EInOutError>([&] { s.Write(b, 1); }), "...");
// A call that raises nothing gives "(no exception)"; one that raises another
// class gives "(other exception: <its text>)", so a wrong class fails the
// comparison and says what came instead.
#include "platform/core/Exceptions.h"

#include <exception>
#include <string>

namespace kvtest {

template <class E = plat::Exception, class F> std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("(other exception: ") + e.what() + ")";
    }
    return "(no exception)";
}

} // namespace kvtest

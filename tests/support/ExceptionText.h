#pragma once
// The message of the platform exception a call raises, or "(no exception)".
#include "platform/core/Exceptions.h"

#include <string>

namespace kvtest {

template <class F> std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const plat::Exception& e) {
        return e.Message();
    }
    return "(no exception)";
}

} // namespace kvtest

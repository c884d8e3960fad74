#include "platform/core/Object.h"

#include "platform/core/Exceptions.h"

#include <string>
#include <utility>
#include <vector>

namespace plat {

namespace {
// Assignments under way on this thread, as (source, dest) pairs. An object
// whose AssignTo hands the work back to dest.Assign would otherwise bounce
// between the two forever; a pair seen twice means neither side can do it.
struct Attempt {
    const TObject* source;
    const TObject* dest;
    bool defaultReached;
};
thread_local std::vector<Attempt> attempts;

bool InProgress(const TObject& source, const TObject& dest) {
    for (const Attempt& a : attempts)
        if (a.source == &source && a.dest == &dest) return true;
    return false;
}
} // namespace

void RaiseCannotAssign(const TObject& source, const TObject& dest) {
    throw Exception(std::string("Cannot assign ") + source.ClassName() + " to " + dest.ClassName());
}

void TPersistent::Assign(const TObject& source) {
    if (!TryAssignFrom(source)) RaiseCannotAssign(source, *this);
}

void TPersistent::AssignTo(TObject& dest) const {
    // Reached from TryAssignFrom: report "not handled" to the caller, which
    // may still have a fallback of its own, instead of raising.
    if (!attempts.empty() && attempts.back().source == this && attempts.back().dest == &dest) {
        attempts.back().defaultReached = true;
        return;
    }
    RaiseCannotAssign(*this, dest);
}

bool TPersistent::TryAssignFrom(const TObject& source) {
    const auto* persistent = dynamic_cast<const TPersistent*>(&source);
    if (persistent == nullptr || InProgress(source, *this)) return false;
    attempts.push_back({&source, this, false});
    struct Pop {
        ~Pop() { attempts.pop_back(); }
    } pop;
    persistent->AssignTo(*this);
    return !attempts.back().defaultReached;
}

} // namespace plat

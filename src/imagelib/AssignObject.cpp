#include "imagelib/AssignObject.h"

#include "platform/core/Exceptions.h"

namespace kv {

// Each side hands the work to the other once at most: a TAssignObject that
// reaches its default AssignTo with a TAssignObject destination whose own
// default Assign sent it here would otherwise recurse without end.
namespace {
thread_local int handOverDepth = 0;

struct HandOver {
    HandOver() { ++handOverDepth; }
    ~HandOver() { --handOverDepth; }
};
} // namespace

void TAssignObject::Assign(const plat::TObject& source) {
    auto* other = dynamic_cast<const TAssignObject*>(&source);
    if (other && handOverDepth == 0) {
        HandOver guard;
        other->AssignTo(*this);
        return;
    }
    plat::RaiseCannotAssign(source, *this);
}

void TAssignObject::AssignTo(plat::TObject& dest) const {
    auto* other = dynamic_cast<TAssignObject*>(&dest);
    if (other && handOverDepth == 0) {
        HandOver guard;
        other->Assign(*this);
        return;
    }
    plat::RaiseCannotAssign(*this, dest);
}

} // namespace kv

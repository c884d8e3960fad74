#pragma once
// The library's base for assignable objects. Assign(Source) hands the work to
// Source.AssignTo(this) when Source is a TAssignObject; an assignment that
// neither side handles ends in "Cannot assign <Source> to <Dest>".
#include "platform/core/Object.h"

namespace kv {

class TAssignObject : public plat::TObject {
public:
    virtual void Assign(const plat::TObject& source);
    virtual void AssignTo(plat::TObject& dest) const;
};

} // namespace kv

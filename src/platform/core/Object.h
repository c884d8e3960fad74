#pragma once
// Roots of the platform's class tree. ClassName() gives the names that the
// "Cannot assign X to Y" messages quote.
namespace plat {

class TObject {
public:
    virtual ~TObject() = default;
    virtual const char* ClassName() const = 0;
};

// The platform's assignable, persistent objects (graphics, bitmaps, pictures).
// Assign(Source) asks Source to AssignTo(this); AssignTo of an object that
// cannot handle Dest raises "Cannot assign <Source> to <Dest>".
class TPersistent : public TObject {
public:
    virtual void Assign(const TObject& source);
    virtual void AssignTo(TObject& dest) const;

protected:
    // Asks source to AssignTo(this). False, without raising, when source is not
    // a TPersistent, when its AssignTo falls through to the default, or when
    // this very assignment is already under way (two objects handing the work
    // back and forth); derived classes then try a fallback of their own.
    bool TryAssignFrom(const TObject& source);
};

// Raises plat::Exception "Cannot assign " + source + " to " + dest.
[[noreturn]] void RaiseCannotAssign(const TObject& source, const TObject& dest);

} // namespace plat

#pragma once
// Objects that persist themselves to library streams and files.
#include "imagelib/AssignObject.h"
#include "imagelib/Streams.h"

#include <string>

namespace kv {

class TStreamClass : public TAssignObject {
public:
    // Default: raises Exception "<ClassName>.SaveToStream not implemented".
    virtual void SaveToStream(TBaseStream& stream) const;
    // Default: raises Exception "<ClassName>.LoadFromStream not implemented".
    virtual void LoadFromStream(TBaseStream& stream);
    // Through a write-buffered TFileStream of mode 15.
    virtual void SaveToFile(const std::string& fileName) const;
    // Through a read-buffered TFileStream of mode 9.
    virtual void LoadFromFile(const std::string& fileName);
};

} // namespace kv

/*
 * The inner block closes the stream on output.Path() before Commit runs, and an exception from
 * SaveToStream skips Commit; loading reads fileName directly.
 */
#include "platform/core/Graphic.h"

#include "platform/core/FileReplacement.h"

namespace plat {

void TGraphic::SaveToFile(const std::string& fileName) const {
    TFileReplacement output(fileName);
    {
        TFileStream stream(output.Path(), fmCreate, fileName);
        SaveToStream(stream);
    }
    output.Commit();
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead);
    LoadFromStream(stream);
}

} // namespace plat

#pragma once
// The platform's abstract picture: something with a size that draws itself on a
// canvas and persists itself to streams and files.
#include "platform/core/DeviceContext.h"
#include "platform/core/Object.h"
#include "platform/core/Stream.h"

#include <string>

namespace plat {

class TCanvas;

class TGraphic : public TPersistent {
public:
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual void SetWidth(int32_t w) = 0;
    virtual void SetHeight(int32_t h) = 0;
    virtual bool Empty() const = 0;
    // Draws the whole graphic into rect of the canvas.
    virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;
    virtual void SaveToStream(TStream& stream) const = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    // File forms create the file (fmCreate) or open it for reading, then use the
    // stream forms.
    virtual void SaveToFile(const std::string& fileName) const;
    virtual void LoadFromFile(const std::string& fileName);
};

} // namespace plat

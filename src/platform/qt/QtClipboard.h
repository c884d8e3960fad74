#pragma once
// The desktop clipboard through Qt: a picture set here is offered to other
// programs in the formats Qt serves for images (image/png and image/bmp among
// them); a picture another program offers is read back as a packed DIB.
// Needs a running QGuiApplication.
#include "platform/core/Clipboard.h"

namespace plat {

class TQtClipboard final : public IClipboard {
public:
    bool Open() override;
    void Close() override;
    void Empty() override;
    // Raises plat::Exception when the block does not hold a readable DIB (the
    // block is freed either way).
    void SetDib(HGLOBAL dib) override;
    HGLOBAL GetDib() override;
    bool HasPicture() override;

private:
    bool open_ = false;
};

} // namespace plat

/*
 * Hands drawing, assignment, stream and file work to the one owned TLinearBitmap. A non-empty
 * StreamExtension routes streams through a TPlatformFilterStream adapter to the bitmap's handler
 * for that extension. An empty one goes through a temporary platform TBitmap. bitmap_ is mutable,
 * so the const methods can still call its non-const ones.
 */
#include "imagelib/LinearGraphic.h"

#include "imagelib/PlatformStream.h"
#include "platform/core/Bitmap.h"

namespace kv {

void TLinearGraphic::Draw(plat::TCanvas& canvas, const plat::TRect& rect) const {
    // Selects plain, unsmoothed stretching to match the false smooth flag passed below.
    plat::SetStretchBltMode(canvas.Handle(), plat::COLORONCOLOR);
    bitmap_.StretchDraw(canvas, rect, false);
}

void TLinearGraphic::Assign(const plat::TObject& source) {
    // Between two linear graphics, only the bitmaps are assigned. Any other source goes to the
    // bitmap's own Assign.
    if (auto* other = dynamic_cast<const TLinearGraphic*>(&source)) {
        bitmap_.Assign(other->bitmap_);
        return;
    }
    bitmap_.Assign(source);
}

void TLinearGraphic::AssignTo(plat::TObject& dest) const {
    if (auto* other = dynamic_cast<TLinearGraphic*>(&dest)) {
        other->bitmap_.Assign(bitmap_);
        return;
    }
    bitmap_.AssignTo(dest);
}

void TLinearGraphic::SaveToStream(plat::TStream& stream) const {
    const std::string ext = StreamExtension();
    if (!ext.empty()) {
        TPlatformFilterStream adapter(&stream);
        bitmap_.SaveToStream(adapter, ext);
        return;
    }
    plat::TBitmap temporary;
    bitmap_.AssignTo(temporary);
    temporary.SaveToStream(stream);
}

void TLinearGraphic::LoadFromStream(plat::TStream& stream) {
    const std::string ext = StreamExtension();
    if (!ext.empty()) {
        TPlatformFilterStream adapter(&stream);
        bitmap_.LoadFromStream(adapter, ext);
        return;
    }
    plat::TBitmap temporary;
    temporary.LoadFromStream(stream);
    bitmap_.Assign(temporary);
}

void TLinearGraphic::SaveToFile(const std::string& fileName) const {
    bitmap_.SaveToFile(fileName);
}

void TLinearGraphic::LoadFromFile(const std::string& fileName) {
    bitmap_.LoadFromFile(fileName);
}

} // namespace kv

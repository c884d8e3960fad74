/*
 * Maps the IClipboard calls onto Qt's application clipboard. Open and Close only toggle a flag and
 * take no desktop lock. Empty, SetDib, GetDib and HasPicture each fetch the clipboard anew and
 * throw when Qt has none.
 */
#include "platform/qt/QtClipboard.h"

#include "platform/core/Exceptions.h"
#include "platform/qt/ImageConversion.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

namespace plat {

namespace {
struct TBlockFree {
    // Deleter for the unique_ptr in SetDib, so the handed-in block goes back through GlobalFree.
    void operator()(TGlobalBlock* block) const { GlobalFree(block); }
};

QClipboard& DesktopClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A null clipboard from Qt becomes EInvalidOperation here, so callers get an exception rather
    // than a null dereference.
    if (!clipboard) throw EInvalidOperation("The clipboard is not available");
    return *clipboard;
}
} // namespace

bool TQtClipboard::Open() {
    // A second Open without a Close in between returns false.
    if (open_) return false;
    open_ = true;
    return true;
}

void TQtClipboard::Close() {
    open_ = false;
}

void TQtClipboard::Empty() {
    DesktopClipboard().clear();
}

void TQtClipboard::SetDib(HGLOBAL dib) {
    // Ownership is taken at once, so the block is freed when the function returns and when it
    // throws below.
    std::unique_ptr<TGlobalBlock, TBlockFree> owned(dib);
    const void* bytes = GlobalLock(dib);
    const QImage image = DibToQImage(bytes, GlobalSize(dib));
    GlobalUnlock(dib);
    // By this point the block is unlocked; the unique_ptr still frees it when this throw leaves
    // the function.
    if (image.isNull()) throw Exception("The picture cannot be put on the clipboard");
    DesktopClipboard().setImage(image);
}

HGLOBAL TQtClipboard::GetDib() {
    const QMimeData* data = DesktopClipboard().mimeData();
    // When no picture is on offer, the result is a null block rather than an empty one.
    if (!data || !data->hasImage()) return nullptr;
    return QImageToDib(DesktopClipboard().image());
}

bool TQtClipboard::HasPicture() {
    const QMimeData* data = DesktopClipboard().mimeData();
    return data && data->hasImage();
}

} // namespace plat

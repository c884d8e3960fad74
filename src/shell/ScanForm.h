#pragma once
// The area selection overlay's logic: a left drag on the frozen screen draws
// a dotted focus frame through the screen's device context (XOR, so drawing
// it again erases it); a button release closes the overlay. Escape or a right
// press cancels the selection: the frame is erased, the overlay closes and
// Cancelled tells the main window to drop the command. The corners persist
// between selections: they change only on a left press and while dragging.
#include "platform/core/Bitmap.h"
#include "platform/core/WindowHost.h"

#include <cstdint>
#include <memory>

namespace kv {

class TForm2 final : public plat::IOverlayHandler {
public:
    // screenImage: the main window's ScreenImage, painted 1:1.
    explicit TForm2(const std::unique_ptr<plat::TBitmap>& screenImage)
        : screenImage_(screenImage) {}

    // Shows the overlay through the window host; returns when it closes.
    void ShowModal();

    void FormShow() override;
    void FormPaint() override;
    void FormMouseDown(plat::TMouseButton button, int32_t x, int32_t y) override;
    void FormMouseMove(int32_t x, int32_t y) override;
    void FormMouseUp() override;
    void FormKeyDown(uint16_t key) override;

    // The selection rectangle (independent of the drag direction).
    plat::TRect Selection() const;

    bool Dragging = false;
    int32_t StartX = 0, StartY = 0, EndX = 0, EndY = 0;
    // The last selection was cancelled (reset each time the overlay is shown).
    bool Cancelled = false;

private:
    void DrawFrame() const;
    void Cancel();
    const std::unique_ptr<plat::TBitmap>& screenImage_;
};

} // namespace kv

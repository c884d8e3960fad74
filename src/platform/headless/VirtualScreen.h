#pragma once
// A screen without a display: a picture in memory in the screen's own format
// (32 bits B, G, R, x; 16 bits 5-6-5; or 8 bits of indices into a colormap).
// Tests put pictures on it; what the screen's device context draws lands in
// it, so focus frames show in reads until they are drawn a second time.
#include "platform/core/Bitmap.h"
#include "platform/core/Screen.h"

#include <optional>

namespace plat::headless {

class TVirtualScreen final : public IScreen {
public:
    // A black screen of the given description. BitsPerPixel must be 8, 16 or
    // 32, the size positive and the colormap at most 256 entries (an 8-bit
    // screen without one uses our halftone palette); raises
    // plat::EInvalidOperation otherwise.
    explicit TVirtualScreen(TScreenDescription description = {});

    // Describes the screen anew (as the constructor checks it); the screen is
    // black afterwards.
    void SetDescription(TScreenDescription description);

    const TScreenDescription& Description() const override { return description_; }
    void Read(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bgrx) override;
    void Write(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bgrx) override;
    void InvertPixel(int32_t x, int32_t y) override;
    // Copies the stored pixels as they are when `into` ends up in the same
    // format (the screen installed as the backend); otherwise the default.
    void Grab(const TRect& rect, TBitmap& into) override;

    // The pixels, top row first: pf32bit, pf16bit, or pf8bit with the
    // colormap as palette. Tests may draw on it directly.
    TBitmap& Pixels() { return pixels_; }
    const TBitmap& Pixels() const { return pixels_; }
    // Shows a picture at (x, y), converted to the screen's format (nearest
    // colormap entry on an 8-bit screen).
    void Show(const TBitmap& picture, int32_t x = 0, int32_t y = 0);
    // The screen's colour of one pixel (0 off the screen).
    TColor Pixel(int32_t x, int32_t y) const { return pixels_.GetPixelColor(x, y); }

    // What the desktop tells, as a test sets it; unset, each raises the
    // default's "cannot tell".
    void SetMonitors(std::vector<TMonitor> monitors) { monitors_ = std::move(monitors); }
    void SetActiveWindow(const TRect& withFrame, const TRect& withoutFrame) {
        activeWindow_ = {withFrame, withoutFrame};
    }
    void SetPointer(TPointerPicture pointer) { pointer_ = std::move(pointer); }
    std::vector<TMonitor> Monitors() override;
    TRect ActiveWindow(bool withFrame) override;
    TPointerPicture Pointer() override;

private:
    TScreenDescription description_;
    TBitmap pixels_;
    std::optional<std::vector<TMonitor>> monitors_;
    std::optional<std::pair<TRect, TRect>> activeWindow_;
    std::optional<TPointerPicture> pointer_;
};

} // namespace plat::headless

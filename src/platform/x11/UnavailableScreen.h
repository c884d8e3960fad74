#pragma once
// The screen when no X server can be read (a Wayland session): it describes
// the default virtual screen so that the window can start, and every capture
// raises the message that says why it cannot work here, instead of
// delivering a black picture.
#include "platform/core/Screen.h"

#include <string>

namespace plat {

class TUnavailableScreen final : public IScreen {
public:
    explicit TUnavailableScreen(std::string message) : message_(std::move(message)) {}
    const TScreenDescription& Description() const override { return description_; }
    void Read(int32_t, int32_t, int32_t, int32_t, uint8_t*) override;
    void Write(int32_t, int32_t, int32_t, int32_t, const uint8_t*) override {}
    void Grab(const TRect&, TBitmap&) override;

private:
    std::string message_;
    TScreenDescription description_;
};

} // namespace plat

/*
 * Both capture paths raise the stored message instead of giving any pixels.
 */
#include "platform/x11/UnavailableScreen.h"

#include "platform/core/Exceptions.h"

namespace plat {

void TUnavailableScreen::Read(int32_t, int32_t, int32_t, int32_t, uint8_t*) {
    throw Exception(message_);
}

void TUnavailableScreen::Grab(const TRect&, TBitmap&) {
    throw Exception(message_);
}

} // namespace plat

/*
 * Holds the base ditherer's row walk and the factory that picks a ditherer for each method; each
 * pixel passes through Dither, and its column move is what ends the row loop.
 */
#include "gif/DitherEngine.h"

#include "gif/FloydSteinberg.h"
#include "gif/KernelDitherers.h"

namespace kv {

void TDitherEngine::EndLineBase() {
    direction_ = -direction_;
    column_ = direction_ > 0 ? 0 : width_ - 1;
}

void TDitherEngine::NextLine() {
    EndLineBase();
}

void TDitherEngine::DitherRow(const uint8_t* bgr, uint8_t* indices) {
    // The loop ends only because Dither moves column_ by direction_ (through Map); a derived
    // Dither must keep doing so.
    while (column_ >= 0 && column_ < width_) {
        const int32_t x = column_;
        const uint8_t* s = bgr + 3 * x;
        // Source pixels are in B, G, R order, so they are passed reversed as r, g, b.
        indices[x] = Dither(s[2], s[1], s[0]);
    }
    NextLine();
}

std::unique_ptr<TDitherEngine> CreateDitherer(TDitherMethod method, int32_t width,
                                              TColorLookup& lookup) {
    switch (method) {
    case dtNearest:
        return std::make_unique<TDitherEngine>(width, lookup);
    case dtFloydSteinberg:
        return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
    case dtStucki:
        return std::make_unique<TStuckiDitherer>(width, lookup);
    case dtSierra:
        return std::make_unique<TSierraDitherer>(width, lookup);
    case dtJaJuNi:
        return std::make_unique<TJaJuNiDitherer>(width, lookup);
    case dtSteveArche:
        return std::make_unique<TSteveArcheDitherer>(width, lookup);
    case dtBurkes:
        return std::make_unique<TBurkesDitherer>(width, lookup);
    }
    return nullptr;
}

} // namespace kv

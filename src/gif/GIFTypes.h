#pragma once
// Settings and the exception class shared by the GIF writer's parts.
#include "platform/core/Exceptions.h"

#include <cstdint>

namespace kv {

// How a bitmap of more than 8 bits per pixel is reduced to a palette. The
// numbers are what callers store; values past rdCustomPalette give an empty
// reduction.
enum TReductionMethod : uint8_t {
    rdNone = 0,
    rdSystem20 = 1,
    rdHalftone256 = 2,
    rdGray4 = 3,
    rdMonochrome = 4,
    rdGray256 = 5,
    rdWeb216 = 6,
    rdQuantize = 7,
    rdQuantizeSystem = 8,
    rdCustomPalette = 9,
};

// How each reduced pixel picks its palette index. Values past dtBurkes give an
// empty reduction.
enum TDitherMethod : uint8_t {
    dtNearest = 0,
    dtFloydSteinberg = 1,
    dtStucki = 2,
    dtSierra = 3,
    dtJaJuNi = 4,
    dtSteveArche = 5,
    dtBurkes = 6,
};

enum TEncodingMethod : uint8_t {
    emLZW = 0,
    emRLE = 1,
};

// Every failure of the GIF library that is not a platform error.
class GIFException : public plat::EInvalidGraphic {
public:
    using plat::EInvalidGraphic::EInvalidGraphic;
    const char* ClassName() const override { return "GIFException"; }
};

} // namespace kv

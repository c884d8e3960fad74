#pragma once
// What a SANE failure means to a TWAIN program: the condition code that
// DAT_STATUS reports after the request that met it.
#include "twain/twainh.h"

#include <sane/sane.h>

namespace twaindsm {

// Jammed: paper jam; no documents: no media; cover open: interlock; device
// busy: the device serves another program already; I/O error: check that the
// device is online; out of memory: low memory; anything else: "bummer".
TW_UINT16 ConditionFromSane(SANE_Status status);

} // namespace twaindsm

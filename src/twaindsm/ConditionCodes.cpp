/*
 * Translates a SANE status into the TWAIN condition code that the manager records for DAT_STATUS.
 * Good maps to success, and every status without its own case, cancellation and end of file among
 * them, gives TWCC_BUMMER.
 */
#include "twaindsm/ConditionCodes.h"

namespace twaindsm {

TW_UINT16 ConditionFromSane(SANE_Status status) {
    switch (status) {
    case SANE_STATUS_GOOD:
        return TWCC_SUCCESS;
    case SANE_STATUS_JAMMED:
        return TWCC_PAPERJAM;
    case SANE_STATUS_NO_DOCS:
        return TWCC_NOMEDIA;
    case SANE_STATUS_COVER_OPEN:
        return TWCC_INTERLOCK;
    case SANE_STATUS_DEVICE_BUSY:
        return TWCC_MAXCONNECTIONS;
    case SANE_STATUS_IO_ERROR:
        return TWCC_CHECKDEVICEONLINE;
    case SANE_STATUS_NO_MEM:
        return TWCC_LOWMEMORY;
    case SANE_STATUS_ACCESS_DENIED:
        return TWCC_DENIED;
    case SANE_STATUS_INVAL:
        return TWCC_BADVALUE;
    default:
        return TWCC_BUMMER;
    }
}

} // namespace twaindsm

/*
 * Builds the table of the system library's functions once, on the first call, and hands every
 * caller that same instance.
 */
#include "twaindsm/SaneApi.h"

namespace twaindsm {

const TSaneApi& SystemSane() {
    static const TSaneApi api{sane_init,           sane_exit,           sane_get_devices,
                              sane_open,           sane_close,          sane_get_option_descriptor,
                              sane_control_option, sane_get_parameters, sane_start,
                              sane_read,           sane_cancel};
    return api;
}

} // namespace twaindsm

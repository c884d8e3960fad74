#pragma once
// The SANE calls the manager makes, gathered in one table so that tests can put
// a scripted device behind the manager in place of the system's library.
#include <sane/sane.h>

namespace twaindsm {

struct TSaneApi {
    SANE_Status (*init)(SANE_Int* version, SANE_Auth_Callback authorize);
    void (*exit)();
    SANE_Status (*get_devices)(const SANE_Device*** list, SANE_Bool localOnly);
    SANE_Status (*open)(SANE_String_Const name, SANE_Handle* handle);
    void (*close)(SANE_Handle handle);
    const SANE_Option_Descriptor* (*get_option_descriptor)(SANE_Handle handle, SANE_Int option);
    SANE_Status (*control_option)(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                  void* value, SANE_Int* info);
    SANE_Status (*get_parameters)(SANE_Handle handle, SANE_Parameters* params);
    SANE_Status (*start)(SANE_Handle handle);
    SANE_Status (*read)(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length);
    void (*cancel)(SANE_Handle handle);
};

// The system's libsane.
const TSaneApi& SystemSane();

} // namespace twaindsm

/* Put in front of libsane (LD_PRELOAD) for the program under test: page
 * KV_FAIL_PAGE of a job (counted by sane_start) gives up to KV_FAIL_AFTER
 * bytes, then sane_read answers KV_FAIL_STATUS (a SANE status number), as a
 * feeder that jams or a device that cancels part way through a job. SANE's
 * test backend fails only from the first read of every page. */
#include <dlfcn.h>
#include <sane/sane.h>
#include <stdlib.h>

static int starts;
static long given;

/* libsane's own function: the library is loaded (locally) by the manager
 * library, so it is looked up in it rather than by RTLD_NEXT. */
static void* Next(const char* name) {
    void* sane = dlopen("libsane.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!sane) sane = dlopen("libsane.so.1", RTLD_NOW);
    void* function = sane ? dlsym(sane, name) : NULL;
    if (!function) abort();
    return function;
}

static long Setting(const char* name, long fallback) {
    const char* text = getenv(name);
    return text && *text ? strtol(text, NULL, 10) : fallback;
}

SANE_Status sane_start(SANE_Handle handle) {
    static SANE_Status (*next)(SANE_Handle);
    if (!next) next = (SANE_Status(*)(SANE_Handle))Next("sane_start");
    const SANE_Status status = next(handle);
    if (status == SANE_STATUS_GOOD) {
        ++starts;
        given = 0;
    }
    return status;
}

SANE_Status sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max, SANE_Int* length) {
    static SANE_Status (*next)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*);
    if (!next)
        next = (SANE_Status(*)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*))Next("sane_read");
    if (starts == Setting("KV_FAIL_PAGE", 0)) {
        const long room = Setting("KV_FAIL_AFTER", 0) - given;
        if (room <= 0) {
            *length = 0;
            return (SANE_Status)Setting("KV_FAIL_STATUS", SANE_STATUS_JAMMED);
        }
        if (max > room) max = (SANE_Int)room;
    }
    const SANE_Status status = next(handle, data, max, length);
    if (status == SANE_STATUS_GOOD) given += *length;
    return status;
}

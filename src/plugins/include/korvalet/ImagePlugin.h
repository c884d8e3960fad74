/*
 * The interface between Korvalet and an image plug-in module.
 *
 * A plug-in is an ELF shared object named *.so in the folder of the korvalet
 * program. At start-up the program loads every such module that exports
 * LibFreeImage and at least one of LibLoadImage and LibSaveImage; the formats
 * named by its filter texts then appear in the save dialog (and are read
 * through it). All five entry points have C linkage and the platform's C
 * calling convention; build the module with -fvisibility=hidden and mark them
 * KV_PLUGIN_EXPORT so nothing else leaks out of it.
 *
 * The module is trusted code run inside the program: it is loaded only from the
 * program's own folder, and only when neither the file nor that folder may be
 * written by anyone but their owner. Entry points are called on one thread,
 * one call at a time.
 *
 * This header is plain C and may be included from C or C++.
 */
#ifndef KORVALET_IMAGE_PLUGIN_H
#define KORVALET_IMAGE_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KV_PLUGIN_EXPORT __attribute__((visibility("default")))

/* Result codes of LibLoadImage and LibSaveImage. Any other nonzero value is
 * reported to the user with the number ("Error writing image file: 7"). */
enum {
    KV_PLUGIN_OK = 0,
    KV_PLUGIN_CANNOT_OPEN = 2,      /* "Unable to open file" */
    KV_PLUGIN_BAD_DATA = 3,         /* "Error in bitmap data" */
    KV_PLUGIN_BAD_PIXEL_FORMAT = 4, /* "Unsupported pixel format" */
    KV_PLUGIN_CANNOT_CLOSE = 5      /* "Unable to close file" */
};

/* PixelType values. On save the host passes only KV_PIXELS_INDEXED8 (with a
 * palette) and KV_PIXELS_BGR24. On load the low four bits are the number of
 * components n; a module may also return KV_PIXELS_PLANES + n for n separate
 * planes of Width x Height bytes each (n >= 3; planes 0, 1, 2 are blue, green
 * and red, further planes are not read). */
enum {
    KV_PIXELS_INDEXED8 = 1,  /* one byte per pixel, index into Palette */
    KV_PIXELS_BGR24 = 3,     /* blue, green, red */
    KV_PIXELS_BGRX32 = 4,    /* blue, green, red, x (load only) */
    KV_PIXELS_PLANES = 0x10, /* + n (load only) */
    KV_PIXELS_GRAY16 = 0x21  /* 16-bit little-endian grey (load only) */
};

/*
 * One picture crossing the interface. Rows are top-down and packed: a row is
 * exactly Width bytes (8-bit) or 3 * Width bytes (24-bit); BytesPerLine says so
 * on save and is ignored on load.
 *
 * On save the host zeroes the record, then fills every field; Pixels, Palette
 * and Options stay valid for the duration of the call only and must not be
 * written or freed.
 *
 * On load the host sets only Options; the module fills the rest. Pixels (and
 * Palette, 768 bytes of blue, green, red, or NULL for a grey ramp) stay owned by
 * the module until the host calls LibFreeImage on the same record. A module may
 * set Options to point to its own static text "YCbCr" or "Lab" to say the three
 * components are in that colour space; the host converts them to RGB. They go
 * in component order where blue, green, red would (byte or plane 0 holds Y or
 * L): YCbCr full-range as JFIF has it; L scaled from 0..100 to 0..255, a and b
 * offset by 128, D65 white.
 */
typedef struct TImageContainer {
    int32_t Width;
    int32_t Height;
    int32_t BytesPerLine;
    int32_t PixelType;
    void* Pixels;
    void* Palette;
    char* Options; /* NUL-terminated, e.g. "rate=0.05", or "" */
} TImageContainer;

/* Reads FileName (the full path) into Container. Ext is the file's extension
 * without the dot, upper-cased ("JP2"), at most 260 characters. 0 on success.
 * LibFreeImage is called on Container afterwards, also when this fails, so
 * leave Pixels and Palette NULL or valid. */
typedef int32_t (*TLibLoadImage)(const char* FileName, const char* Ext, TImageContainer* Container);
/* Writes Container's picture to FileName, honouring Options as the module
 * defines them. 0 on success. The module writes the file itself. */
typedef int32_t (*TLibSaveImage)(const char* FileName, const char* Ext, TImageContainer* Container);
/* Releases what LibLoadImage allocated for Container. The result is ignored. */
typedef int32_t (*TLibFreeImage)(TImageContainer* Container);
/* File-dialog filter texts: "description|pattern" pairs joined by "|", several
 * patterns of one pair joined by ";", e.g. "JPEG 2000 (*.jp2)|*.jp2". The host
 * copies the text at once. */
typedef const char* (*TLibGetFilter)(void);

KV_PLUGIN_EXPORT int32_t LibLoadImage(const char* FileName, const char* Ext,
                                      TImageContainer* Container);
KV_PLUGIN_EXPORT int32_t LibSaveImage(const char* FileName, const char* Ext,
                                      TImageContainer* Container);
KV_PLUGIN_EXPORT int32_t LibFreeImage(TImageContainer* Container);
KV_PLUGIN_EXPORT const char* LibGetLoadFilter(void);
KV_PLUGIN_EXPORT const char* LibGetSaveFilter(void);

#ifdef __cplusplus
}
#endif

#endif /* KORVALET_IMAGE_PLUGIN_H */

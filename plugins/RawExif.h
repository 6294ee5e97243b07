/* An EXIF block made from what libraw parsed of a raw file: libraw keeps no copy of the file's
 * own EXIF, only these fields. */
#ifndef VESK_RAW_EXIF_H
#define VESK_RAW_EXIF_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

/* The fields a photographer looks for; a zero or empty field is left out. */
typedef struct RawShotFacts {
    const char *make;
    const char *model;
    const char *artist;
    time_t taken;      /* 0 when unknown */
    double exposure;   /* seconds */
    double aperture;   /* f-number */
    double focalLength; /* millimetres */
    double iso;
} RawShotFacts;

/* A little-endian TIFF structure (IFD0 with Make, Model and Artist, and an EXIF directory with
 * the shot's date, exposure, f-number, ISO and focal length) written into buffer; its length,
 * or 0 when buffer is smaller than RAW_EXIF_MAX_BYTES. */
#define RAW_EXIF_MAX_BYTES 1024
size_t WriteRawExif(const RawShotFacts *facts, uint8_t *buffer, size_t capacity);

#endif

#include "RawExif.h"

#include <math.h>
#include <string.h>

/* TIFF field types and the tags written. */
#define TYPE_ASCII 2
#define TYPE_SHORT 3
#define TYPE_LONG 4
#define TYPE_RATIONAL 5
#define TAG_MAKE 271
#define TAG_MODEL 272
#define TAG_ARTIST 315
#define TAG_EXPOSURE_TIME 33434
#define TAG_F_NUMBER 33437
#define TAG_EXIF_IFD 34665
#define TAG_ISO 34855
#define TAG_DATE_TIME_ORIGINAL 36867
#define TAG_FOCAL_LENGTH 37386

/* The longest value: libraw's 64-character texts with their terminating zero. */
#define MAX_VALUE_BYTES 64
#define MAX_ENTRIES 6

typedef struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint8_t value[MAX_VALUE_BYTES];
    size_t size;
} Entry;

typedef struct Directory {
    Entry entries[MAX_ENTRIES];
    int count;
} Directory;

static void Put16(uint8_t *p, uint32_t value)
{
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
}

static void Put32(uint8_t *p, uint32_t value)
{
    Put16(p, value & 0xFFFF);
    Put16(p + 2, value >> 16);
}

static Entry *NewEntry(Directory *directory, uint16_t tag, uint16_t type, uint32_t count)
{
    Entry *entry = &directory->entries[directory->count++];
    entry->tag = tag;
    entry->type = type;
    entry->count = count;
    return entry;
}

static void AddText(Directory *directory, uint16_t tag, const char *text)
{
    size_t length = text != NULL ? strnlen(text, MAX_VALUE_BYTES - 1) : 0;
    Entry *entry;
    if (length == 0) return;
    entry = NewEntry(directory, tag, TYPE_ASCII, (uint32_t)length + 1);
    memcpy(entry->value, text, length);
    entry->value[length] = 0;
    entry->size = length + 1;
}

static void AddShort(Directory *directory, uint16_t tag, uint32_t value)
{
    Entry *entry = NewEntry(directory, tag, TYPE_SHORT, 1);
    Put16(entry->value, value);
    entry->size = 2;
}

static void AddLong(Directory *directory, uint16_t tag, uint32_t value)
{
    Entry *entry = NewEntry(directory, tag, TYPE_LONG, 1);
    Put32(entry->value, value);
    entry->size = 4;
}

static void AddRational(Directory *directory, uint16_t tag, uint32_t numerator,
                        uint32_t denominator)
{
    Entry *entry = NewEntry(directory, tag, TYPE_RATIONAL, 1);
    Put32(entry->value, numerator);
    Put32(entry->value + 4, denominator);
    entry->size = 8;
}

/* Tenths are as fine as cameras state f-numbers and focal lengths. */
static void AddTenths(Directory *directory, uint16_t tag, double value)
{
    if (value > 0 && value < 1e8) AddRational(directory, tag, (uint32_t)lround(value * 10), 10);
}

/* Short exposures as the fraction cameras show (1/250), long ones in tenths of a second. */
static void AddExposure(Directory *directory, double seconds)
{
    if (seconds <= 0 || seconds >= 1e8) return;
    if (seconds < 1)
        AddRational(directory, TAG_EXPOSURE_TIME, 1, (uint32_t)lround(1 / seconds));
    else
        AddTenths(directory, TAG_EXPOSURE_TIME, seconds);
}

/* libraw turned the file's local date and time into a time_t by the local time zone; turning
 * it back the same way gives the text the camera wrote. */
static void AddDate(Directory *directory, time_t taken)
{
    /* As large as an entry's value, the bound AddText reads text up to. */
    char text[MAX_VALUE_BYTES];
    struct tm local;
    if (taken == 0 || localtime_r(&taken, &local) == NULL ||
        strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local) != 19)
        return;
    AddText(directory, TAG_DATE_TIME_ORIGINAL, text);
}

/* The directory's bytes: entries, next-directory offset 0, then the values longer than four
 * bytes, each at an even offset. */
static size_t DirectorySize(const Directory *directory)
{
    size_t size = 2 + 12 * (size_t)directory->count + 4;
    int i;
    for (i = 0; i < directory->count; ++i)
        if (directory->entries[i].size > 4) size += (directory->entries[i].size + 1) & ~(size_t)1;
    return size;
}

static void WriteDirectory(const Directory *directory, uint8_t *block, size_t at)
{
    uint8_t *p = block + at;
    size_t values = at + 2 + 12 * (size_t)directory->count + 4;
    int i;
    Put16(p, (uint32_t)directory->count);
    p += 2;
    for (i = 0; i < directory->count; ++i, p += 12) {
        const Entry *entry = &directory->entries[i];
        Put16(p, entry->tag);
        Put16(p + 2, entry->type);
        Put32(p + 4, entry->count);
        memset(p + 8, 0, 4);
        if (entry->size <= 4) {
            memcpy(p + 8, entry->value, entry->size);
        } else {
            Put32(p + 8, (uint32_t)values);
            memcpy(block + values, entry->value, entry->size);
            values += (entry->size + 1) & ~(size_t)1;
        }
    }
    Put32(p, 0);
}

size_t WriteRawExif(const RawShotFacts *facts, uint8_t *buffer, size_t capacity)
{
    Directory first, exif;
    size_t exifAt;
    if (capacity < RAW_EXIF_MAX_BYTES) return 0;
    memset(&first, 0, sizeof first);
    memset(&exif, 0, sizeof exif);
    /* Tags in ascending order, as TIFF directories need. */
    AddText(&first, TAG_MAKE, facts->make);
    AddText(&first, TAG_MODEL, facts->model);
    AddText(&first, TAG_ARTIST, facts->artist);
    AddExposure(&exif, facts->exposure);
    AddTenths(&exif, TAG_F_NUMBER, facts->aperture);
    if (facts->iso >= 1 && facts->iso <= 65535) AddShort(&exif, TAG_ISO, (uint32_t)lround(facts->iso));
    AddDate(&exif, facts->taken);
    AddTenths(&exif, TAG_FOCAL_LENGTH, facts->focalLength);
    if (exif.count == 0 && first.count == 0) return 0;
    if (exif.count != 0) AddLong(&first, TAG_EXIF_IFD, 0);

    memcpy(buffer, "II*\0", 4);
    Put32(buffer + 4, 8);
    exifAt = 8 + DirectorySize(&first);
    if (exif.count != 0) Put32(first.entries[first.count - 1].value, (uint32_t)exifAt);
    WriteDirectory(&first, buffer, 8);
    if (exif.count == 0) return exifAt;
    WriteDirectory(&exif, buffer, exifAt);
    return exifAt + DirectorySize(&exif);
}

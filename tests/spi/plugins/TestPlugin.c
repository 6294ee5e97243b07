/* A plug-in for the host's tests, built in several variants from this one file. The compile
 * definitions choose the interface kind (KIND_IN, KIND_AM, KIND_XN, KIND_OTHER, KIND_NONE), the
 * announced formats (FORMATS_*), entry points left out (OMIT_<name>), an information record
 * written without packing (UNPACKED_INFO), the optional metadata export (WITH_METADATA), a crash
 * as the library loads (CRASH_ON_LOAD) or as it tells its name (CRASH_IN_INFO), the
 * variant's NAME and its ID, which tints the
 * pictures it decodes so a test can tell which module did the work.
 *
 * Its pictures are described by the data ("VTST" and a few fields, see TestPlugins.h); fields of
 * the data also make it refuse, fail or hand back damaged blocks. Every call is written to the
 * test program's journal (SpiTestJournal) when the program offers one, and otherwise, in a
 * plug-in host process, to its error output, which the program reads as the host's messages. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "SusiePlugin.h"

#if defined(KIND_IN)
#define KIND SPI_KIND_IMPORT
#elif defined(KIND_AM)
#define KIND SPI_KIND_ARCHIVE
#elif defined(KIND_XN)
#define KIND SPI_KIND_EXPORT
#elif defined(KIND_OTHER)
#define KIND "00ZZ"
#endif

#define HEADER_SIZE 12
#define FLAG_TOP_DOWN 0x01
#define FLAG_SHORT_INFO 0x02
#define FLAG_SHORT_BITS 0x04
#define FLAG_NO_BITS 0x08
#define FLAG_INFO_TEXT 0x10
#define FLAG_UNTERMINATED_TEXT 0x20
#define FLAG_INFO_FAILS 0x40
#define FLAG_HUGE_TABLE 0x80

/* Helpers that the variants leaving out entry points do not all use. */
#define HELPER static __attribute__((unused))

typedef void (*JournalFunction)(const char *entry);

/* In a plug-in host process the journal is the host's error output, one entry a line. */
static void WriteToErrorOutput(const char *entry)
{
    char line[520];
    const int length = snprintf(line, sizeof line, "%s\n", entry);
    if (length > 0) (void)!write(STDERR_FILENO, line, (size_t)length);
}

static void Journal(const char *format, ...)
{
    char entry[512];
    int length;
    va_list arguments;
    JournalFunction journal = (JournalFunction)dlsym(RTLD_DEFAULT, "SpiTestJournal");
    length = snprintf(entry, sizeof entry, "%s:", NAME);
    va_start(arguments, format);
    vsnprintf(entry + length, sizeof entry - (size_t)length, format, arguments);
    va_end(arguments);
    if (journal != NULL)
        journal(entry);
    else
        WriteToErrorOutput(entry);
}

HELPER int WriteText(const char *text, char *buffer, int bufferLength)
{
    int length = (int)strlen(text);
    if (length > bufferLength - 1) length = bufferLength - 1;
    memcpy(buffer, text, (size_t)length);
    buffer[length] = '\0';
    return length;
}

HELPER int FormatInfo(int infoNo, char *buffer, int bufferLength)
{
#if defined(FORMATS_ALPHA)
    static const char *const texts[] = {"*.tst", "Alpha pictures"};
#elif defined(FORMATS_BETA)
    static const char *const texts[] = {"*.pic;*.tst;*.mag", "Beta pictures", "*.b2",
                                        "Beta second"};
#elif defined(FORMATS_GAMMA)
    static const char *const texts[] = {"*.MAG", "Gamma pictures", "*.*;raw", "Gamma any"};
#elif defined(FORMATS_HALF)
    /* The description of the first list is missing; the pair after it must not be asked. */
    static const char *const texts[] = {"*.half", NULL, "*.after", "After"};
#elif defined(FORMATS_ENDLESS)
    if (infoNo >= 2) {
        char text[32];
        snprintf(text, sizeof text, "*.e%d", infoNo);
        return WriteText(text, buffer, bufferLength);
    }
    static const char *const texts[] = {NULL};
#else
    static const char *const texts[] = {NULL};
#endif
    const int index = infoNo - 2;
    if (index < 0 || index >= (int)(sizeof texts / sizeof texts[0]) || texts[index] == NULL)
        return 0;
    return WriteText(texts[index], buffer, bufferLength);
}

#ifdef CRASH_ON_LOAD
__attribute__((constructor)) static void CrashOnLoad(void)
{
    raise(SIGSEGV);
}
#endif

#ifndef OMIT_GetPluginInfo
SPI_EXPORT int GetPluginInfo(int infoNo, char *buffer, int bufferLength)
{
    Journal("GetPluginInfo(%d)", infoNo);
#ifdef CRASH_IN_INFO
    if (infoNo == 1) raise(SIGSEGV);
#endif
#ifdef KIND
    if (infoNo == 0) return WriteText(KIND, buffer, bufferLength);
#endif
    if (infoNo == 1) return WriteText("Test plug-in " NAME, buffer, bufferLength);
    return FormatInfo(infoNo, buffer, bufferLength);
}
#endif

/* ---- The test picture format ---- */

typedef struct Picture {
    int width;
    int height;
    int bits;
    int flags;
    int refuseId;
    int failId;
    unsigned colorsUsed;
} Picture;

HELPER int ReadPicture(const unsigned char *data, Picture *picture)
{
    if (memcmp(data, "VTST", 4) != 0) return 0;
    picture->width = data[4];
    picture->height = data[5];
    picture->bits = data[6];
    picture->flags = data[7];
    picture->refuseId = data[8];
    picture->failId = data[9];
    picture->colorsUsed = (unsigned)data[10] | (unsigned)data[11] << 8;
    return 1;
}

HELPER unsigned TableEntries(const Picture *picture)
{
    if (picture->colorsUsed != 0) return picture->colorsUsed;
    return picture->bits <= 8 ? 1u << picture->bits : 0;
}

#ifndef OMIT_IsSupported
SPI_EXPORT int IsSupported(const char *fileName, uintptr_t data)
{
    Picture picture;
    const int supported = ReadPicture((const unsigned char *)data, &picture) &&
                          picture.refuseId != ID;
    Journal("IsSupported(%s)=%d", fileName, supported);
    return supported;
}
#endif

/* Whether the bytes from length up to the 2048 IsSupported may read are all zero. */
HELPER const char *Tail(const char *data, intptr_t length)
{
    intptr_t i;
    if (length >= SPI_SUPPORT_CHECK_BYTES) return "-";
    for (i = length; i < SPI_SUPPORT_CHECK_BYTES; ++i)
        if (data[i] != 0) return "dirty";
    return "zero";
}

HELPER HLOCAL TextBlock(const char *text, size_t length)
{
    HLOCAL block = LocalAlloc(LHND, length);
    if (block != NULL) memcpy(LocalLock(block), text, length);
    LocalUnlock(block);
    return block;
}

#ifndef OMIT_GetPictureInfo
SPI_EXPORT int GetPictureInfo(const char *data, intptr_t length, unsigned int flag,
                              SpiPictureInfo *info)
{
    Picture picture;
    Journal("GetPictureInfo(len=%ld,flag=%u,tail=%s)", (long)length, flag, Tail(data, length));
    if (length < HEADER_SIZE || !ReadPicture((const unsigned char *)data, &picture))
        return SPI_NOT_SUPPORT;
    if (picture.flags & FLAG_INFO_FAILS) return SPI_OUT_OF_ORDER;
#ifdef UNPACKED_INFO
    {
        /* The record as a plug-in built without packing lays it out and writes it: 32 bytes,
         * with padding before the handle. */
        struct {
            int32_t left, top, width, height;
            uint16_t x_density, y_density;
            int16_t colorDepth;
            HLOCAL hInfo;
        } unpacked;
        memset(&unpacked, 0, sizeof unpacked);
        unpacked.width = picture.width;
        unpacked.height = picture.height;
        memcpy(info, &unpacked, sizeof unpacked);
        return SPI_ALL_RIGHT;
    }
#endif
    info->left = 1;
    info->top = 2;
    info->width = picture.width;
    info->height = picture.height;
    info->x_density = 72;
    info->y_density = 96;
    info->colorDepth = (int16_t)picture.bits;
    info->hInfo = NULL;
    if (picture.flags & FLAG_INFO_TEXT) info->hInfo = TextBlock("made by " NAME, sizeof("made by " NAME));
    if (picture.flags & FLAG_UNTERMINATED_TEXT) info->hInfo = TextBlock("abc", 3);
    return SPI_ALL_RIGHT;
}
#endif

/* ---- Decoding ---- */

HELPER void FillTable(const Picture *picture, SpiRgbQuad *table)
{
    unsigned i;
    for (i = 0; i < TableEntries(picture); ++i) {
        table[i].rgbRed = (uint8_t)(i * 16 + 8);
        table[i].rgbGreen = (uint8_t)(ID * 40);
        table[i].rgbBlue = (uint8_t)(255 - i * 16);
        table[i].rgbReserved = 0;
    }
}

HELPER void SetIndex(unsigned char *row, int x, int bits, unsigned index)
{
    const int shift = 8 - bits - (x * bits) % 8;
    row[x * bits / 8] |= (unsigned char)(index << shift);
}

/* Row y from the top: indexed pictures count (x + y) through their table; 24-bit ones carry the
 * module's ID in blue, x in green and y in red. */
HELPER void FillRow(const Picture *picture, int y, unsigned char *row)
{
    int x;
    for (x = 0; x < picture->width; ++x) {
        if (picture->bits == 24) {
            row[3 * x] = (unsigned char)(ID * 40);
            row[3 * x + 1] = (unsigned char)(x * 20);
            row[3 * x + 2] = (unsigned char)(y * 20);
        } else {
            const unsigned entries = TableEntries(picture) < (1u << picture->bits)
                                         ? TableEntries(picture)
                                         : 1u << picture->bits;
            SetIndex(row, x, picture->bits, (unsigned)(x + y) % entries);
        }
    }
}

#ifndef OMIT_GetPicture
SPI_EXPORT int GetPicture(const char *data, intptr_t length, unsigned int flag,
                          HLOCAL *bitmapInfo, HLOCAL *bitmapBits, SpiProgressCallback progress,
                          intptr_t hostValue)
{
    Picture picture;
    SpiBitmapInfoHeader header;
    HLOCAL info, bits;
    size_t stride, infoSize, bitsSize;
    int y;
    Journal("GetPicture(len=%ld,flag=%u)", (long)length, flag);
    if (length < HEADER_SIZE || !ReadPicture((const unsigned char *)data, &picture))
        return SPI_NOT_SUPPORT;
    if (picture.failId == ID) return SPI_OUT_OF_ORDER;

    stride = ((size_t)picture.width * (size_t)picture.bits + 31) / 32 * 4;
    infoSize = sizeof(SpiBitmapInfoHeader) + 4 * TableEntries(&picture);
    bitsSize = stride * (size_t)picture.height;
    if (picture.flags & FLAG_SHORT_INFO) --infoSize;
    if (picture.flags & FLAG_SHORT_BITS) --bitsSize;
    memset(&header, 0, sizeof header);
    header.biSize = sizeof(SpiBitmapInfoHeader);
    header.biWidth = picture.width;
    header.biHeight = (picture.flags & FLAG_TOP_DOWN) ? -picture.height : picture.height;
    header.biPlanes = 1;
    header.biBitCount = (uint16_t)picture.bits;
    header.biClrUsed = (picture.flags & FLAG_HUGE_TABLE) ? 0xFFFFFFFFu : picture.colorsUsed;
    info = LocalAlloc(LHND, infoSize);
    bits = (picture.flags & FLAG_NO_BITS) ? NULL : LocalAlloc(LHND, bitsSize);
    memcpy(LocalLock(info), &header, infoSize < sizeof header ? infoSize : sizeof header);
    if (!(picture.flags & (FLAG_SHORT_INFO | FLAG_HUGE_TABLE)))
        FillTable(&picture, (SpiRgbQuad *)((char *)LocalLock(info) + sizeof header));

    for (y = 0; y < picture.height; ++y) {
        const int stored = (picture.flags & FLAG_TOP_DOWN) ? y : picture.height - 1 - y;
        if (progress != NULL && progress(y, picture.height, hostValue) != 0) {
            Journal("stopped");
            LocalFree(info);
            LocalFree(bits);
            return SPI_ABORT;
        }
        if (bits != NULL && (size_t)(stored + 1) * stride <= bitsSize)
            FillRow(&picture, y, (unsigned char *)LocalLock(bits) + (size_t)stored * stride);
    }
    if (progress != NULL) progress(picture.height, picture.height, hostValue);
    *bitmapInfo = info;
    *bitmapBits = bits;
    return SPI_ALL_RIGHT;
}
#endif

#ifdef WITH_METADATA
/* Hands over an EXIF block as JPEG files keep it (behind "Exif\0\0"), an XMP packet and, for
 * the ICC profile, a failure: the host strips the prefix, keeps the packet and shrugs off the
 * failure. */
SPI_EXPORT int GetPictureMetadata(const char *data, intptr_t length, unsigned int flag, int kind,
                                  HLOCAL *block)
{
    static const char exif[] = "Exif\0\0MM\0*\0\0\0\x08";
    static const char xmp[] = "<x:xmpmeta/>";
    const char *bytes = kind == SPI_METADATA_EXIF ? exif : xmp;
    const size_t size = kind == SPI_METADATA_EXIF ? sizeof exif - 1 : sizeof xmp - 1;
    (void)data;
    Journal("GetPictureMetadata(len=%ld,flag=%u,kind=%d)", (long)length, flag, kind);
    if (kind != SPI_METADATA_EXIF && kind != SPI_METADATA_XMP) return SPI_OUT_OF_ORDER;
    *block = LocalAlloc(LMEM_FIXED, size);
    memcpy(LocalLock(*block), bytes, size);
    return SPI_ALL_RIGHT;
}
#endif

/* The archive entry points are looked up but never called. */
#ifndef OMIT_GetArchiveInfo
SPI_EXPORT int GetArchiveInfo(void)
{
    return SPI_NO_FUNCTION;
}
#endif

#ifndef OMIT_GetFileInfo
SPI_EXPORT int GetFileInfo(void)
{
    return SPI_NO_FUNCTION;
}
#endif

#ifndef OMIT_GetFile
SPI_EXPORT int GetFile(void)
{
    return SPI_NO_FUNCTION;
}
#endif

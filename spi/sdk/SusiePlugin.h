/*
 * The Susie plug-in interface as VeskConv hosts it on Linux. Plug-ins are shared libraries named
 * "*.spi" that export the entry points below with C linkage; the host looks them up by name.
 * Host and plug-ins both compile against this header, so they agree on every type, on the
 * information record's packing and on the local-memory blocks without linking to each other.
 *
 * Entry points a host looks up: GetPluginInfo, IsSupported, GetPictureInfo, GetPicture,
 * GetPreview, GetArchiveInfo, GetFileInfo, GetFile, ConfigurationDlg, and VeskConv's own
 * GetPictureMetadata. Every plug-in needs GetPluginInfo; an import filter ("00IN") also
 * IsSupported, GetPictureInfo and GetPicture; an archive extractor ("00AM") IsSupported,
 * GetArchiveInfo, GetFileInfo and GetFile. GetPictureMetadata is optional: an import filter
 * without it works as before, its pictures carrying no metadata. VeskConv calls only the first
 * four and GetPictureMetadata, so the others are given no prototype here.
 *
 * Compiles as C99 and as C++.
 *
 * Building a plug-in
 *
 *   File name   "<name>.spi" (any case). VeskConv loads every such file in the folder named by
 *               SUSIE_PLUGIN_DIR, in its own program folder and in <prefix>/lib/veskconv/spi; never
 *               from the current folder. Names starting with "." are hidden and not loaded.
 *   Compiling   a shared library of position-independent code:
 *                   cc -std=c11 -O2 -shared -fPIC -fvisibility=hidden -I<sdk folder>
 *                      -o myformat.spi myformat.c <the libraries it needs>
 *               Link every library the plug-in needs: the host loads it with RTLD_NOW, so an
 *               unresolved symbol keeps the file from loading at all.
 *   Exports     the entry points with C linkage and the prototypes below, marked SPI_EXPORT;
 *               with hidden visibility they are then the only symbols exported. Check with
 *               "nm -D --defined-only myformat.spi". A plug-in lacking an entry point its kind
 *               needs stops the window from starting and is skipped, with a warning, by the
 *               command-line converter.
 *   Packing     SpiPictureInfo is packed (30 bytes on 64-bit systems): take it from this header
 *               and never declare a copy of your own. The static assertions below fail a build
 *               whose packing differs; a record written in another layout is ignored by the host.
 *   Memory      every block handed to the host (the picture's two blocks, the text of
 *               SpiPictureInfo) comes from LocalAlloc below, which uses the C library's malloc;
 *               the host frees it with free() through LocalFree. Do not hand over memory from
 *               another allocator, nor touch a block once it is handed over.
 *   Calls       come one at a time: the host never calls into a plug-in while another call into
 *               it is running, though it may call from different threads when it converts
 *               several files at once. Keep no state between calls that belongs to one thread.
 *               The progress callback is called on the thread of the GetPicture it serves.
 *   Sandbox     VeskConv runs plug-ins in a host process of its own (veskconv-spi-host) that,
 *               once the plug-ins are loaded, may read only the plug-in and library folders and
 *               is ended at once when it opens a socket, opens a file for writing, creates or
 *               removes one, or starts a process; threads are allowed. The same filter holds
 *               while the library loads and answers GetPluginInfo. The data always comes in
 *               memory (SPI_INPUT_MEMORY): a plug-in needs no file access to read a picture.
 *   Size        report the picture's true width and height from GetPictureInfo: the host refuses
 *               a picture over its pixel limit (2^28 pixels unless the user sets another) before
 *               it asks for the pixels, and checks the header GetPicture returns again.
 */
#ifndef VESK_SUSIE_PLUGIN_H
#define VESK_SUSIE_PLUGIN_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#define SPI_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define SPI_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* Marks an entry point for export when plug-ins are built with hidden visibility. */
#define SPI_EXPORT __attribute__((visibility("default")))

/* Results of the entry points. */
#define SPI_ALL_RIGHT 0
#define SPI_NO_FUNCTION (-1)
#define SPI_ABORT 1        /* the progress callback asked to stop */
#define SPI_NOT_SUPPORT 2  /* not this plug-in's format */
#define SPI_OUT_OF_ORDER 3 /* the data is damaged */
#define SPI_NO_MEMORY 4
#define SPI_MEMORY_ERROR 5
#define SPI_FILE_READ_ERROR 6
#define SPI_OTHER_ERROR 8

/* The input flag of GetPictureInfo and GetPicture: the data lies in memory. */
#define SPI_INPUT_MEMORY 1

/* IsSupported may read this many bytes of the data it is given; the host pads shorter data
 * with zeros. */
#define SPI_SUPPORT_CHECK_BYTES 2048

/* biCompression of a 32-bit picture whose fourth byte is straight (not premultiplied) alpha. The
 * 40-byte header is then followed by four masks in place of a colour table, and only these, in
 * this order: SPI_RED_MASK, SPI_GREEN_MASK, SPI_BLUE_MASK, SPI_ALPHA_MASK. Any other 32-bit
 * picture's fourth byte is unused. */
#define SPI_BI_ALPHABITFIELDS 6u
#define SPI_RED_MASK 0x00FF0000u
#define SPI_GREEN_MASK 0x0000FF00u
#define SPI_BLUE_MASK 0x000000FFu
#define SPI_ALPHA_MASK 0xFF000000u

/* Kinds of metadata GetPictureMetadata hands over. */
#define SPI_METADATA_EXIF 1 /* the EXIF block as a TIFF structure, from its "II*\0" or "MM\0*" on,
                               without the "Exif\0\0" prefix JPEG files put before it */
#define SPI_METADATA_ICC 2  /* the ICC colour profile as stored */
#define SPI_METADATA_XMP 3  /* the XMP packet, UTF-8 XML */

/* GetPluginInfo numbers: 0 the interface kind, 1 the plug-in's name, 2n+2 a list of patterns
 * ("*.ext", several joined by ";"), 2n+3 the description of that list. */
#define SPI_KIND_IMPORT "00IN"
#define SPI_KIND_ARCHIVE "00AM"
#define SPI_KIND_EXPORT "00XN"

/* ---- Local memory ---------------------------------------------------------------------------
 * Pictures and texts travel from plug-in to host in local-memory blocks. A handle names a block
 * that records its own size; the receiver locks it to reach the bytes and frees it. Blocks come
 * from the C library's allocator, which host and plug-ins share inside one process. */

typedef struct SpiLocalBlock *HLOCAL;

struct SpiLocalBlock {
    size_t size;
    size_t signature;
};

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)

/* Tells a block made here from a stray pointer handed over by mistake. */
#define SPI_LOCAL_SIGNATURE ((size_t)0x4B4C5053u)

/* A block of bytes bytes, zero-filled with LMEM_ZEROINIT; NULL when it cannot be had. */
static inline HLOCAL LocalAlloc(unsigned int flags, size_t bytes)
{
    struct SpiLocalBlock *block;
    if (bytes > SIZE_MAX - sizeof(struct SpiLocalBlock)) return NULL;
    if (flags & LMEM_ZEROINIT)
        block = (struct SpiLocalBlock *)calloc(1, sizeof(struct SpiLocalBlock) + bytes);
    else
        block = (struct SpiLocalBlock *)malloc(sizeof(struct SpiLocalBlock) + bytes);
    if (block == NULL) return NULL;
    block->size = bytes;
    block->signature = SPI_LOCAL_SIGNATURE;
    return block;
}

static inline int SpiIsLocalBlock(HLOCAL handle)
{
    return handle != NULL && handle->signature == SPI_LOCAL_SIGNATURE;
}

/* The block's bytes, or NULL for a handle that names no block. */
static inline void *LocalLock(HLOCAL handle)
{
    return SpiIsLocalBlock(handle) ? (void *)(handle + 1) : NULL;
}

/* Blocks never move, so unlocking has nothing to do; 0 means "no longer locked". */
static inline int LocalUnlock(HLOCAL handle)
{
    (void)handle;
    return 0;
}

/* The block's size in bytes; 0 for a handle that names no block. */
static inline size_t LocalSize(HLOCAL handle)
{
    return SpiIsLocalBlock(handle) ? handle->size : 0;
}

/* Frees the block; NULL on success, the handle itself when it names no block. */
static inline HLOCAL LocalFree(HLOCAL handle)
{
    if (handle == NULL) return NULL;
    if (!SpiIsLocalBlock(handle)) return handle;
    handle->signature = 0;
    free(handle);
    return NULL;
}

/* ---- Records --------------------------------------------------------------------------------- */

#pragma pack(push, 1)

/* Filled by GetPictureInfo. hInfo is a local-memory block of text, or NULL; the host frees it. */
typedef struct SpiPictureInfo {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    uint16_t x_density;
    uint16_t y_density;
    int16_t colorDepth;
    HLOCAL hInfo;
} SpiPictureInfo;

/* The head of the info block GetPicture returns; the colour table follows it, 4 bytes an entry
 * (blue, green, red, 0): biClrUsed entries, or 2, 16 or 256 for 1, 4 or 8 bits when that is 0.
 * The pixel block holds |biHeight| rows of ((biBitCount * biWidth + 31) / 32) * 4 bytes, the
 * bottom row first when biHeight is positive. */
typedef struct SpiBitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} SpiBitmapInfoHeader;

typedef struct SpiRgbQuad {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
} SpiRgbQuad;

#pragma pack(pop)

SPI_STATIC_ASSERT(sizeof(SpiPictureInfo) == 22 + sizeof(void *), "information record is packed");
SPI_STATIC_ASSERT(sizeof(SpiBitmapInfoHeader) == 40, "bitmap information header is 40 bytes");
SPI_STATIC_ASSERT(sizeof(SpiRgbQuad) == 4, "colour entries are 4 bytes");

/* ---- Entry points ---------------------------------------------------------------------------- */

/* Called by a plug-in during GetPicture with the work done so far, the whole work and the host
 * value it was given. Non-zero asks the plug-in to stop; it then returns SPI_ABORT. */
typedef int (*SpiProgressCallback)(int done, int total, intptr_t hostValue);

/* Writes info number infoNo into buffer (at most bufferLength characters); returns the number
 * written, 0 or less when there is no such info. */
typedef int (*SpiGetPluginInfo)(int infoNo, char *buffer, int bufferLength);

/* Non-zero when the plug-in reads the data: fileName is the file's name (empty when unknown),
 * data the address of at least SPI_SUPPORT_CHECK_BYTES readable bytes. */
typedef int (*SpiIsSupported)(const char *fileName, uintptr_t data);

/* Fills info from length bytes of data (flag SPI_INPUT_MEMORY); SPI_ALL_RIGHT on success. */
typedef int (*SpiGetPictureInfo)(const char *data, intptr_t length, unsigned int flag,
                                 SpiPictureInfo *info);

/* Decodes length bytes of data (flag SPI_INPUT_MEMORY) into two new local-memory blocks: the
 * bitmap information (header and colour table) and the pixel rows. On SPI_ALL_RIGHT both belong
 * to the host. progress may be NULL. */
typedef int (*SpiGetPicture)(const char *data, intptr_t length, unsigned int flag,
                             HLOCAL *bitmapInfo, HLOCAL *bitmapBits, SpiProgressCallback progress,
                             intptr_t hostValue);

/* Optional. Copies the metadata of the given kind (SPI_METADATA_*) that length bytes of data
 * (flag SPI_INPUT_MEMORY) carry into a new local-memory block, which then belongs to the host:
 * SPI_ALL_RIGHT. SPI_NO_FUNCTION when the picture carries none of that kind or the plug-in does
 * not know the kind; an error result when the data is damaged. The host asks after GetPicture
 * has succeeded on the same data, once per kind; a failure here never fails the picture.
 * GetPicture hands over pictures upright, so the orientation tag of an EXIF block passed on
 * describes the stored pixels, not the handed-over ones: VeskConv does not turn a plug-in's
 * picture by it and writes it as 1 (upright) in its targets. */
typedef int (*SpiGetPictureMetadata)(const char *data, intptr_t length, unsigned int flag,
                                     int kind, HLOCAL *block);

SPI_EXPORT int GetPluginInfo(int infoNo, char *buffer, int bufferLength);
SPI_EXPORT int IsSupported(const char *fileName, uintptr_t data);
SPI_EXPORT int GetPictureInfo(const char *data, intptr_t length, unsigned int flag,
                              SpiPictureInfo *info);
SPI_EXPORT int GetPicture(const char *data, intptr_t length, unsigned int flag,
                          HLOCAL *bitmapInfo, HLOCAL *bitmapBits, SpiProgressCallback progress,
                          intptr_t hostValue);
SPI_EXPORT int GetPictureMetadata(const char *data, intptr_t length, unsigned int flag, int kind,
                                  HLOCAL *block);

#ifdef __cplusplus
}
#endif

#endif

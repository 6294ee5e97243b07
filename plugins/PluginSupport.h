/* What the shipped reader plug-ins share: their information texts, the bitmap blocks they hand
 * to the host, progress reports and reading from the host's memory. */
#ifndef VESK_PLUGIN_SUPPORT_H
#define VESK_PLUGIN_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include "SusiePlugin.h"

/* Pictures whose pixel block would be larger than this are refused as too large to hold. */
#define SPI_MAX_PIXEL_BYTES ((size_t)1 << 30)

/* Answers GetPluginInfo from a table: texts[0] the kind, texts[1] the name, then pattern lists
 * and descriptions in turn. */
int SpiWritePluginInfo(const char *const *texts, int count, int infoNo, char *buffer,
                       int bufferLength);

/* Whether data starts with the length bytes of signature. */
int SpiStartsWith(uintptr_t data, const char *signature, size_t length);

/* Keeps the library that holds symbol, and the libraries it loaded, for the life of the process.
 * For codec libraries that keep what they set up at load time until the process ends: unloading
 * them with the plug-in would leave that memory unreachable. */
void SpiKeepLibraryLoaded(void *symbol);

/* A decoded picture under construction: the two blocks and where their parts lie. Rows are
 * stored bottom-up; SpiDibRow counts from the top. */
typedef struct SpiDib {
    HLOCAL info;
    HLOCAL bits;
    SpiRgbQuad *colors;
    uint8_t *pixels;
    size_t stride;
    int height;
} SpiDib;

/* Whether SpiDibCreate would accept the size, asked before a library decodes at that size:
 * SPI_ALL_RIGHT, SPI_OUT_OF_ORDER for no width or height, SPI_NO_MEMORY when too large. */
int SpiDibSizeAllowed(int width, int height, int bitCount);
/* Makes both blocks for width x height at bitCount bits with colorCount table entries (biClrUsed),
 * pixels zero-filled. SPI_ALL_RIGHT, or SPI_NO_MEMORY when they are too large or cannot be had. */
int SpiDibCreate(SpiDib *dib, int width, int height, int bitCount, int colorCount);
/* The same for a 32-bit picture whose fourth byte is straight alpha: the header declares it with
 * SPI_BI_ALPHABITFIELDS and its masks. */
int SpiDibCreateWithAlpha(SpiDib *dib, int width, int height);
uint8_t *SpiDibRow(const SpiDib *dib, int y);
/* Gives both blocks to the host. */
void SpiDibHandOver(SpiDib *dib, HLOCAL *bitmapInfo, HLOCAL *bitmapBits);
/* Frees whatever SpiDibCreate made; safe to call on a zeroed or handed-over dib. */
void SpiDibDiscard(SpiDib *dib);

/* Copies size bytes into a new local-memory block for the host: SPI_ALL_RIGHT, SPI_NO_FUNCTION
 * when size is 0 (nothing to hand over) or SPI_NO_MEMORY. */
int SpiHandOverBytes(const void *bytes, size_t size, HLOCAL *block);

/* Hands over the EXIF block of an ISO box ("Exif" in HEIF and JPEG XL files): a 4-byte big-endian
 * offset to the TIFF header, then the bytes before it, then the TIFF structure. SPI_NO_FUNCTION
 * when the box holds no TIFF structure where its offset points. */
int SpiHandOverExifBox(const uint8_t *box, size_t size, HLOCAL *block);

/* Reports done of total to the host; non-zero when the host asks to stop. */
int SpiProgress(SpiProgressCallback progress, int done, int total, intptr_t hostValue);

/* Sequential reading from the data the host passed. */
typedef struct SpiMemoryReader {
    const uint8_t *data;
    size_t size;
    size_t position;
} SpiMemoryReader;

/* Checks the input flag and length and sets up a reader over the data; SPI_ALL_RIGHT or an
 * error result. */
int SpiOpenInput(SpiMemoryReader *reader, const char *data, intptr_t length, unsigned int flag);
size_t SpiMemoryRead(SpiMemoryReader *reader, void *buffer, size_t count);

#endif

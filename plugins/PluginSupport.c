/*
 * Builds the memory blocks that decoders hand to the host and reads the input the host passed in.
 * A decoder calls SpiOpenInput, creates a SpiDib, fills its rows through SpiDibRow, then ends with
 * either SpiDibHandOver or SpiDibDiscard; both leave the struct zeroed. Until hand-over the SpiDib
 * owns both blocks and keeps them locked, so its pointers stay usable. The macro below must
 * precede the includes, because glibc declares dladdr only with it.
 */
#define _GNU_SOURCE
#include "PluginSupport.h"

#include <dlfcn.h>
#include <string.h>

int SpiWritePluginInfo(const char *const *texts, int count, int infoNo, char *buffer,
                       int bufferLength)
{
    size_t length;
    if (infoNo < 0 || infoNo >= count || buffer == NULL || bufferLength <= 0) return 0;
    length = strlen(texts[infoNo]);
    /* Longer texts are cut to leave room for the terminator; a bufferLength of 1 yields an empty
       string and returns 0. */
    if (length > (size_t)bufferLength - 1) length = (size_t)bufferLength - 1;
    memcpy(buffer, texts[infoNo], length);
    buffer[length] = '\0';
    return (int)length;
}

void SpiKeepLibraryLoaded(void *symbol)
{
    Dl_info library;
    /* RTLD_NOLOAD loads nothing new: it reopens the library already in memory, just to add
       RTLD_NODELETE to it. */
    if (dladdr(symbol, &library) != 0 && library.dli_fname != NULL)
        dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

int SpiStartsWith(uintptr_t data, const char *signature, size_t length)
{
    return data != 0 && memcmp((const void *)data, signature, length) == 0;
}

static size_t RowStride(int width, int bitCount)
{
    /* Rounds each row up to whole 32-bit units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
       = 4 units, so 16 bytes. */
    return ((size_t)width * (size_t)bitCount + 31) / 32 * 4;
}

int SpiDibSizeAllowed(int width, int height, int bitCount)
{
    if (width <= 0 || height <= 0) return SPI_OUT_OF_ORDER;
    /* Dividing the limit avoids a product that could overflow. bitCount must be positive, since
       the stride is the divisor. */
    if ((size_t)height > SPI_MAX_PIXEL_BYTES / RowStride(width, bitCount)) return SPI_NO_MEMORY;
    return SPI_ALL_RIGHT;
}

int SpiDibCreate(SpiDib *dib, int width, int height, int bitCount, int colorCount)
{
    SpiBitmapInfoHeader *header;
    size_t imageSize;
    int result;
    /* Zeroed before any check, so callers may discard the dib after every failure, even if they
       never initialised it. */
    memset(dib, 0, sizeof *dib);
    if (colorCount < 0 || colorCount > 256) return SPI_OUT_OF_ORDER;
    result = SpiDibSizeAllowed(width, height, bitCount);
    if (result != SPI_ALL_RIGHT) return result;
    dib->stride = RowStride(width, bitCount);
    imageSize = dib->stride * (size_t)height;

    dib->info = LocalAlloc(LHND, sizeof(SpiBitmapInfoHeader) + (size_t)colorCount * 4);
    dib->bits = LocalAlloc(LHND, imageSize);
    if (dib->info == NULL || dib->bits == NULL) {
        SpiDibDiscard(dib);
        return SPI_NO_MEMORY;
    }
    header = (SpiBitmapInfoHeader *)LocalLock(dib->info);
    header->biSize = sizeof(SpiBitmapInfoHeader);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = (uint16_t)bitCount;
    header->biSizeImage = (uint32_t)imageSize;
    header->biClrUsed = (uint32_t)colorCount;
    /* The colour table directly follows the header; with colorCount 0 this points at the block's
       end and must not be dereferenced. */
    dib->colors = (SpiRgbQuad *)(header + 1);
    dib->pixels = (uint8_t *)LocalLock(dib->bits);
    dib->height = height;
    return SPI_ALL_RIGHT;
}

int SpiDibCreateWithAlpha(SpiDib *dib, int width, int height)
{
    static const uint32_t masks[4] = {SPI_RED_MASK, SPI_GREEN_MASK, SPI_BLUE_MASK, SPI_ALPHA_MASK};
    SpiBitmapInfoHeader *header;
    /* Four table entries of 4 bytes reserve exactly the 16 bytes the masks fill. */
    const int result = SpiDibCreate(dib, width, height, 32, 4);
    if (result != SPI_ALL_RIGHT) return result;
    header = (SpiBitmapInfoHeader *)LocalLock(dib->info);
    header->biCompression = SPI_BI_ALPHABITFIELDS;
    header->biClrUsed = 0;
    memcpy(dib->colors, masks, sizeof masks);
    /* The space holds masks, not colours, so callers get no table pointer to overwrite them
       through. */
    dib->colors = NULL;
    return SPI_ALL_RIGHT;
}

uint8_t *SpiDibRow(const SpiDib *dib, int y)
{
    /* y must lie in 0 to height - 1; with height 3, y = 0 gives the last stored row, 2. */
    return dib->pixels + (size_t)(dib->height - 1 - y) * dib->stride;
}

void SpiDibHandOver(SpiDib *dib, HLOCAL *bitmapInfo, HLOCAL *bitmapBits)
{
    LocalUnlock(dib->info);
    LocalUnlock(dib->bits);
    *bitmapInfo = dib->info;
    *bitmapBits = dib->bits;
    /* Forgetting the handles keeps a later SpiDibDiscard from freeing blocks the host now owns. */
    memset(dib, 0, sizeof *dib);
}

void SpiDibDiscard(SpiDib *dib)
{
    LocalFree(dib->info);
    LocalFree(dib->bits);
    memset(dib, 0, sizeof *dib);
}

int SpiHandOverBytes(const void *bytes, size_t size, HLOCAL *block)
{
    HLOCAL copy;
    if (size == 0) return SPI_NO_FUNCTION;
    copy = LocalAlloc(LMEM_FIXED, size);
    if (copy == NULL) return SPI_NO_MEMORY;
    memcpy(LocalLock(copy), bytes, size);
    LocalUnlock(copy);
    *block = copy;
    return SPI_ALL_RIGHT;
}

static int StartsTiff(const uint8_t *bytes, size_t size)
{
    return size >= 8 && (memcmp(bytes, "II*\0", 4) == 0 || memcmp(bytes, "MM\0*", 4) == 0);
}

int SpiHandOverExifBox(const uint8_t *box, size_t size, HLOCAL *block)
{
    uint32_t offset;
    if (size < 4) return SPI_NO_FUNCTION;
    offset = (uint32_t)box[0] << 24 | (uint32_t)box[1] << 16 | (uint32_t)box[2] << 8 | box[3];
    /* The offset is checked first, so the subtraction cannot wrap. An offset of 6 puts the TIFF
       header at box + 10. */
    if (offset > size - 4 || !StartsTiff(box + 4 + offset, size - 4 - offset))
        return SPI_NO_FUNCTION;
    return SpiHandOverBytes(box + 4 + offset, size - 4 - offset, block);
}

int SpiProgress(SpiProgressCallback progress, int done, int total, intptr_t hostValue)
{
    return progress != NULL && progress(done, total, hostValue) != 0;
}

int SpiOpenInput(SpiMemoryReader *reader, const char *data, intptr_t length, unsigned int flag)
{
    if ((flag & 7) != SPI_INPUT_MEMORY) return SPI_NO_FUNCTION;
    if (data == NULL || length <= 0) return SPI_OUT_OF_ORDER;
    reader->data = (const uint8_t *)data;
    reader->size = (size_t)length;
    reader->position = 0;
    return SPI_ALL_RIGHT;
}

size_t SpiMemoryRead(SpiMemoryReader *reader, void *buffer, size_t count)
{
    /* Cannot wrap as long as position stays within size; code that moves position itself must keep
       to that. */
    const size_t left = reader->size - reader->position;
    if (count > left) count = left;
    if (count != 0) memcpy(buffer, reader->data + reader->position, count);
    reader->position += count;
    return count;
}

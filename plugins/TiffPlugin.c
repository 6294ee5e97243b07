/* Import plug-in for TIFF pictures through libtiff: the first image of the file. Pictures with a
 * colour table of up to 8 bits keep it as an 8-bit palette picture; every other kind that
 * libtiff can turn into RGBA becomes a 24-bit picture (an alpha channel is dropped, leaving the
 * colours as libtiff gives them). The first image's ICC profile and XMP packet are handed over
 * through GetPictureMetadata. */
#include <stdlib.h>
#include <string.h>
#include <tiffio.h>

#include "PluginSupport.h"

static const char *const InfoTexts[] = {
    SPI_KIND_IMPORT,
    "VeskConv TIFF reader (libtiff)",
    "*.tif",
    "TIFF picture",
    "*.tiff",
    "TIFF picture",
};

/* libtiff refuses single allocations beyond this for one file; the decoded picture itself is
 * limited by SPI_MAX_PIXEL_BYTES. */
#define MAX_LIBTIFF_ALLOCATION ((tmsize_t)256 << 20)
/* The RGBA band decoded at a time holds at most this many bytes. */
#define MAX_BAND_BYTES ((size_t)64 << 20)

SPI_EXPORT int GetPluginInfo(int infoNo, char *buffer, int bufferLength)
{
    return SpiWritePluginInfo(InfoTexts, (int)(sizeof InfoTexts / sizeof InfoTexts[0]), infoNo,
                              buffer, bufferLength);
}

SPI_EXPORT int IsSupported(const char *fileName, uintptr_t data)
{
    (void)fileName;
    return SpiStartsWith(data, "II*\0", 4) || SpiStartsWith(data, "MM\0*", 4) ||
           SpiStartsWith(data, "II+\0", 4) || SpiStartsWith(data, "MM\0+", 4);
}

/* ---- libtiff over the host's memory ---- */

static tmsize_t ReadProc(thandle_t handle, void *buffer, tmsize_t count)
{
    if (count <= 0) return 0;
    return (tmsize_t)SpiMemoryRead((SpiMemoryReader *)handle, buffer, (size_t)count);
}

static tmsize_t WriteProc(thandle_t handle, void *buffer, tmsize_t count)
{
    (void)handle;
    (void)buffer;
    (void)count;
    return -1;
}

static toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    SpiMemoryReader *reader = (SpiMemoryReader *)handle;
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = reader->position;
    else if (whence == SEEK_END)
        base = reader->size;
    if (offset > UINT64_MAX - base || base + offset > reader->size) return (toff_t)-1;
    reader->position = (size_t)(base + offset);
    return reader->position;
}

static int CloseProc(thandle_t handle)
{
    (void)handle;
    return 0;
}

static toff_t SizeProc(thandle_t handle)
{
    return ((SpiMemoryReader *)handle)->size;
}

static int MapProc(thandle_t handle, void **base, toff_t *size)
{
    (void)handle;
    (void)base;
    (void)size;
    return 0;
}

static void UnmapProc(thandle_t handle, void *base, toff_t size)
{
    (void)handle;
    (void)base;
    (void)size;
}

/* Damaged files are the host's everyday input; libtiff's complaints about them go nowhere. But
 * a directory cut short is only warned about ("IO error during reading of ...; tag ignored")
 * and libtiff goes on without the lost tags, which changes the picture (a palette picture that
 * lost its colour map turns grey), so that warning, like any error, marks the file as damaged. */
static int NoteError(TIFF *tif, void *userData, const char *module, const char *format,
                     va_list arguments)
{
    (void)tif;
    (void)module;
    (void)format;
    (void)arguments;
    *(int *)userData = 1;
    return 1;
}

static int NoteLostTags(TIFF *tif, void *userData, const char *module, const char *format,
                        va_list arguments)
{
    (void)tif;
    (void)module;
    (void)arguments;
    if (strstr(format, "IO error") != NULL) *(int *)userData = 1;
    return 1;
}

/* NULL when the file cannot be opened or its directory is damaged. libtiff keeps reporting
 * into damaged for as long as the file is open, so it must outlive the TIFF. */
static TIFF *OpenTiff(SpiMemoryReader *reader, int *damaged)
{
    TIFF *tif;
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (options == NULL) return NULL;
    *damaged = 0;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, MAX_LIBTIFF_ALLOCATION);
    TIFFOpenOptionsSetErrorHandlerExtR(options, NoteError, damaged);
    TIFFOpenOptionsSetWarningHandlerExtR(options, NoteLostTags, damaged);
    tif = TIFFClientOpenExt("memory", "rm", (thandle_t)reader, ReadProc, WriteProc, SeekProc,
                            CloseProc, SizeProc, MapProc, UnmapProc, options);
    TIFFOpenOptionsFree(options);
    if (tif != NULL && *damaged) {
        TIFFClose(tif);
        return NULL;
    }
    return tif;
}

/* ---- Picture kinds ---- */

typedef struct TiffLayout {
    uint32_t width;
    uint32_t height;
    uint16_t bitsPerSample;
    uint16_t samplesPerPixel;
    uint16_t photometric;
} TiffLayout;

static int ReadLayout(TIFF *tif, TiffLayout *layout)
{
    memset(layout, 0, sizeof *layout);
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout->width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout->height) || layout->width == 0 ||
        layout->height == 0 || layout->width > INT32_MAX || layout->height > INT32_MAX)
        return SPI_OUT_OF_ORDER;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout->bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout->samplesPerPixel);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout->photometric)) layout->photometric = 0xFFFF;
    return SPI_ALL_RIGHT;
}

static uint16_t StoredOrientation(TIFF *tif)
{
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    return orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT
               ? orientation
               : ORIENTATION_TOPLEFT;
}

/* Colour-table pictures of 1, 2, 4 or 8 bits stored in strips are read row by row and keep
 * their table; tiled ones go the RGBA way. */
static int KeepsPalette(TIFF *tif, const TiffLayout *layout)
{
    return layout->photometric == PHOTOMETRIC_PALETTE && layout->samplesPerPixel == 1 &&
           (layout->bitsPerSample == 1 || layout->bitsPerSample == 2 ||
            layout->bitsPerSample == 4 || layout->bitsPerSample == 8) &&
           !TIFFIsTiled(tif);
}

SPI_EXPORT int GetPictureInfo(const char *data, intptr_t length, unsigned int flag,
                              SpiPictureInfo *info)
{
    SpiMemoryReader reader;
    TiffLayout layout;
    TIFF *tif;
    int damaged;
    int result = SpiOpenInput(&reader, data, length, flag);
    if (result != SPI_ALL_RIGHT) return result;
    tif = OpenTiff(&reader, &damaged);
    if (tif == NULL) return SPI_OUT_OF_ORDER;
    result = ReadLayout(tif, &layout);
    if (result == SPI_ALL_RIGHT) {
        memset(info, 0, sizeof *info);
        /* The picture is handed over upright. */
        const int swaps = StoredOrientation(tif) >= ORIENTATION_LEFTTOP;
        info->width = (int32_t)(swaps ? layout.height : layout.width);
        info->height = (int32_t)(swaps ? layout.width : layout.height);
        info->colorDepth = KeepsPalette(tif, &layout) ? 8 : 24;
    }
    TIFFClose(tif);
    return result;
}

/* libtiff's own rule: a table whose entries all fit in 8 bits was written by an old writer
 * that stored 8-bit values. */
static int HasEightBitTable(const uint16_t *red, const uint16_t *green, const uint16_t *blue,
                            int count)
{
    int i;
    for (i = 0; i < count; ++i)
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255) return 0;
    return 1;
}

/* 16-bit entries keep their high byte, as libtiff's own RGBA conversion does, so that tiled
 * palette pictures (which go that way) get the same colours. */
static uint8_t TableValue(uint16_t value, int eightBit)
{
    return (uint8_t)(eightBit ? value : value >> 8);
}

/* A palette picture without its colour map (lost, say, when the file was cut inside its
 * directory) has no colours to show: 0 refuses it rather than guess them. */
static int CopyColorTable(TIFF *tif, int count, SpiRgbQuad *colors)
{
    uint16_t *red, *green, *blue;
    int eightBit, i;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return 0;
    eightBit = HasEightBitTable(red, green, blue, count);
    for (i = 0; i < count; ++i) {
        colors[i].rgbRed = TableValue(red[i], eightBit);
        colors[i].rgbGreen = TableValue(green[i], eightBit);
        colors[i].rgbBlue = TableValue(blue[i], eightBit);
    }
    return 1;
}

static void UnpackIndices(const uint8_t *packed, int bits, uint32_t width, uint8_t *row)
{
    const int perByte = 8 / bits;
    const uint8_t mask = (uint8_t)((1u << bits) - 1);
    uint32_t x;
    for (x = 0; x < width; ++x) {
        const int shift = 8 - bits * (int)(x % (uint32_t)perByte + 1);
        row[x] = (uint8_t)((packed[x / (uint32_t)perByte] >> shift) & mask);
    }
}

static int DecodePalette(TIFF *tif, const TiffLayout *layout, SpiDib *dib,
                         SpiProgressCallback progress, intptr_t hostValue)
{
    const int height = (int)layout->height;
    const tmsize_t scanlineSize = TIFFScanlineSize(tif);
    uint8_t *scanline;
    int y, result = SPI_ALL_RIGHT;
    if (scanlineSize <= 0 || (uint64_t)scanlineSize * 8 < (uint64_t)layout->width * layout->bitsPerSample)
        return SPI_OUT_OF_ORDER;
    if (!CopyColorTable(tif, 1 << layout->bitsPerSample, dib->colors)) return SPI_OUT_OF_ORDER;
    scanline = (uint8_t *)malloc((size_t)scanlineSize);
    if (scanline == NULL) return SPI_NO_MEMORY;
    if (SpiProgress(progress, 0, height, hostValue)) result = SPI_ABORT;
    for (y = 0; y < height && result == SPI_ALL_RIGHT; ++y) {
        if (TIFFReadScanline(tif, scanline, (uint32_t)y, 0) < 0)
            result = SPI_OUT_OF_ORDER;
        else if (layout->bitsPerSample == 8)
            memcpy(SpiDibRow(dib, y), scanline, layout->width);
        else
            UnpackIndices(scanline, layout->bitsPerSample, layout->width, SpiDibRow(dib, y));
        if (result == SPI_ALL_RIGHT && y + 1 < height && SpiProgress(progress, y + 1, height, hostValue))
            result = SPI_ABORT;
    }
    free(scanline);
    if (result == SPI_ALL_RIGHT && SpiProgress(progress, height, height, hostValue))
        result = SPI_ABORT;
    return result;
}

/* Rows decoded at once: a strip or a row of tiles, so that each is decoded once, within
 * MAX_BAND_BYTES. */
static uint32_t BandRows(TIFF *tif, uint32_t width, uint32_t height)
{
    uint32_t rows = 0;
    uint32_t limit = (uint32_t)(MAX_BAND_BYTES / ((size_t)width * 4));
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    if (limit == 0) limit = 1;
    if (rows == 0 || rows > height) rows = height;
    return rows < limit ? rows : limit;
}

static void CopyBand(const uint32_t *band, uint32_t width, uint32_t rows, uint32_t top,
                     SpiDib *dib)
{
    uint32_t y, x;
    for (y = 0; y < rows; ++y) {
        const uint32_t *source = band + (size_t)y * width;
        uint8_t *target = SpiDibRow(dib, (int)(top + y));
        for (x = 0; x < width; ++x) {
            target[3 * x] = (uint8_t)TIFFGetB(source[x]);
            target[3 * x + 1] = (uint8_t)TIFFGetG(source[x]);
            target[3 * x + 2] = (uint8_t)TIFFGetR(source[x]);
        }
    }
}

static int DecodeRgba(TIFF *tif, const TiffLayout *layout, SpiDib *dib,
                      SpiProgressCallback progress, intptr_t hostValue)
{
    char message[1024];
    TIFFRGBAImage image;
    uint32_t *band;
    uint32_t top, bandRows;
    const int height = (int)layout->height;
    int result = SPI_ALL_RIGHT;
    if (!TIFFRGBAImageBegin(&image, tif, 0, message)) return SPI_NOT_SUPPORT;
    /* The stored order, band by band; TurnUpright applies the orientation to the whole picture
     * (libtiff's own flips work within one band and never transpose). */
    image.req_orientation = image.orientation;
    bandRows = BandRows(tif, layout->width, layout->height);
    band = (uint32_t *)malloc((size_t)layout->width * bandRows * 4);
    if (band == NULL) result = SPI_NO_MEMORY;
    if (result == SPI_ALL_RIGHT && SpiProgress(progress, 0, height, hostValue)) result = SPI_ABORT;
    for (top = 0; top < layout->height && result == SPI_ALL_RIGHT; top += bandRows) {
        const uint32_t rows = layout->height - top < bandRows ? layout->height - top : bandRows;
        image.row_offset = (int)top;
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, band, layout->width, rows)) {
            result = SPI_OUT_OF_ORDER;
            break;
        }
        CopyBand(band, layout->width, rows, top, dib);
        if (top + rows < layout->height && SpiProgress(progress, (int)(top + rows), height, hostValue))
            result = SPI_ABORT;
    }
    free(band);
    TIFFRGBAImageEnd(&image);
    if (result == SPI_ALL_RIGHT && SpiProgress(progress, height, height, hostValue))
        result = SPI_ABORT;
    return result;
}

/* ---- Orientation ---- */

/* The stored column and row that land at (x, y) of the upright picture; width and height are
 * the stored picture's. Orientations 5 to 8 exchange the sides. */
static void StoredPoint(uint16_t orientation, uint32_t x, uint32_t y, uint32_t width,
                        uint32_t height, uint32_t *column, uint32_t *row)
{
    switch (orientation) {
    case ORIENTATION_TOPRIGHT: *column = width - 1 - x; *row = y; break;
    case ORIENTATION_BOTRIGHT: *column = width - 1 - x; *row = height - 1 - y; break;
    case ORIENTATION_BOTLEFT: *column = x; *row = height - 1 - y; break;
    case ORIENTATION_LEFTTOP: *column = y; *row = x; break;
    case ORIENTATION_RIGHTTOP: *column = y; *row = height - 1 - x; break;
    case ORIENTATION_RIGHTBOT: *column = width - 1 - y; *row = height - 1 - x; break;
    case ORIENTATION_LEFTBOT: *column = width - 1 - y; *row = x; break;
    default: *column = x; *row = y; break;
    }
}

/* Replaces the stored picture in dib (8 or 24 bits) by the upright one. */
static int TurnUpright(SpiDib *dib, const TiffLayout *layout, int bitCount, int colorCount,
                       uint16_t orientation)
{
    const int swaps = orientation >= ORIENTATION_LEFTTOP;
    const uint32_t width = swaps ? layout->height : layout->width;
    const uint32_t height = swaps ? layout->width : layout->height;
    const size_t pixelBytes = (size_t)bitCount / 8;
    SpiDib upright;
    uint32_t x, y, column, row;
    int result;
    if (orientation == ORIENTATION_TOPLEFT) return SPI_ALL_RIGHT;
    result = SpiDibCreate(&upright, (int)width, (int)height, bitCount, colorCount);
    if (result != SPI_ALL_RIGHT) return result;
    memcpy(upright.colors, dib->colors, (size_t)colorCount * sizeof *dib->colors);
    for (y = 0; y < height; ++y) {
        uint8_t *target = SpiDibRow(&upright, (int)y);
        for (x = 0; x < width; ++x, target += pixelBytes) {
            StoredPoint(orientation, x, y, layout->width, layout->height, &column, &row);
            memcpy(target, SpiDibRow(dib, (int)row) + (size_t)column * pixelBytes, pixelBytes);
        }
    }
    SpiDibDiscard(dib);
    *dib = upright;
    return SPI_ALL_RIGHT;
}

static int DecodePicture(TIFF *tif, HLOCAL *bitmapInfo, HLOCAL *bitmapBits,
                         SpiProgressCallback progress, intptr_t hostValue)
{
    TiffLayout layout;
    SpiDib dib;
    int bitCount = 24, colorCount = 0;
    int result = ReadLayout(tif, &layout);
    if (result != SPI_ALL_RIGHT) return result;
    if (KeepsPalette(tif, &layout)) {
        bitCount = 8;
        colorCount = 1 << layout.bitsPerSample;
        result = SpiDibCreate(&dib, (int)layout.width, (int)layout.height, bitCount, colorCount);
        if (result == SPI_ALL_RIGHT) result = DecodePalette(tif, &layout, &dib, progress, hostValue);
    } else {
        result = SpiDibCreate(&dib, (int)layout.width, (int)layout.height, bitCount, colorCount);
        if (result == SPI_ALL_RIGHT) result = DecodeRgba(tif, &layout, &dib, progress, hostValue);
    }
    if (result == SPI_ALL_RIGHT)
        result = TurnUpright(&dib, &layout, bitCount, colorCount, StoredOrientation(tif));
    if (result == SPI_ALL_RIGHT)
        SpiDibHandOver(&dib, bitmapInfo, bitmapBits);
    else
        SpiDibDiscard(&dib);
    return result;
}

SPI_EXPORT int GetPicture(const char *data, intptr_t length, unsigned int flag,
                          HLOCAL *bitmapInfo, HLOCAL *bitmapBits, SpiProgressCallback progress,
                          intptr_t hostValue)
{
    SpiMemoryReader reader;
    TIFF *tif;
    int damaged;
    int result = SpiOpenInput(&reader, data, length, flag);
    if (result != SPI_ALL_RIGHT) return result;
    tif = OpenTiff(&reader, &damaged);
    if (tif == NULL) return SPI_OUT_OF_ORDER;
    result = DecodePicture(tif, bitmapInfo, bitmapBits, progress, hostValue);
    TIFFClose(tif);
    return result;
}

/* ---- Metadata ---- */

SPI_EXPORT int GetPictureMetadata(const char *data, intptr_t length, unsigned int flag, int kind,
                                  HLOCAL *block)
{
    SpiMemoryReader reader;
    TIFF *tif;
    int damaged;
    uint32_t size = 0;
    const void *bytes = NULL;
    int result;
    if (kind != SPI_METADATA_ICC && kind != SPI_METADATA_XMP) return SPI_NO_FUNCTION;
    result = SpiOpenInput(&reader, data, length, flag);
    if (result != SPI_ALL_RIGHT) return result;
    tif = OpenTiff(&reader, &damaged);
    if (tif == NULL) return SPI_OUT_OF_ORDER;
    if (TIFFGetField(tif, kind == SPI_METADATA_ICC ? TIFFTAG_ICCPROFILE : TIFFTAG_XMLPACKET, &size,
                     &bytes) &&
        bytes != NULL)
        result = SpiHandOverBytes(bytes, size, block);
    else
        result = SPI_NO_FUNCTION;
    TIFFClose(tif);
    return result;
}

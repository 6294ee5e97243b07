/* Import plug-in for GIF pictures through giflib: the first image of the file with its own or
 * the global colour table, as an 8-bit palette picture. The interface carries no transparency,
 * so transparent pixels keep the colour their index has in the table. */
#include <gif_lib.h>
#include <string.h>

#include "PluginSupport.h"

static const char *const InfoTexts[] = {
    SPI_KIND_IMPORT,
    "VeskConv GIF reader (giflib)",
    "*.gif",
    "GIF picture",
};

/* Rows are reported to the host in groups of this many. */
#define ROWS_PER_REPORT 16

SPI_EXPORT int GetPluginInfo(int infoNo, char *buffer, int bufferLength)
{
    return SpiWritePluginInfo(InfoTexts, (int)(sizeof InfoTexts / sizeof InfoTexts[0]), infoNo,
                              buffer, bufferLength);
}

SPI_EXPORT int IsSupported(const char *fileName, uintptr_t data)
{
    (void)fileName;
    return SpiStartsWith(data, "GIF87a", 6) || SpiStartsWith(data, "GIF89a", 6);
}

static int ReadGifBytes(GifFileType *gif, GifByteType *buffer, int count)
{
    if (count <= 0) return 0;
    return (int)SpiMemoryRead((SpiMemoryReader *)gif->UserData, buffer, (size_t)count);
}

static int SkipExtension(GifFileType *gif)
{
    int code;
    GifByteType *block = NULL;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return GIF_ERROR;
    while (block != NULL)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return GIF_ERROR;
    return GIF_OK;
}

/* Reads up to and including the descriptor of the first image, which then stands in
 * gif->Image. */
static int ReadFirstImageDescriptor(GifFileType *gif)
{
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return SPI_OUT_OF_ORDER;
        if (type == IMAGE_DESC_RECORD_TYPE)
            return DGifGetImageDesc(gif) == GIF_ERROR ? SPI_OUT_OF_ORDER : SPI_ALL_RIGHT;
        if (type != EXTENSION_RECORD_TYPE || SkipExtension(gif) == GIF_ERROR)
            return SPI_OUT_OF_ORDER;
    }
}

/* Opens the data and moves to the first image; on success *gif must be closed. */
static int OpenFirstImage(SpiMemoryReader *reader, GifFileType **gif)
{
    int error = 0;
    int result;
    *gif = DGifOpen(reader, ReadGifBytes, &error);
    if (*gif == NULL) return error == D_GIF_ERR_NOT_ENOUGH_MEM ? SPI_NO_MEMORY : SPI_OUT_OF_ORDER;
    result = ReadFirstImageDescriptor(*gif);
    if (result != SPI_ALL_RIGHT) {
        DGifCloseFile(*gif, &error);
        *gif = NULL;
    }
    return result;
}

static const ColorMapObject *ImageColorMap(const GifFileType *gif)
{
    return gif->Image.ColorMap != NULL ? gif->Image.ColorMap : gif->SColorMap;
}

SPI_EXPORT int GetPictureInfo(const char *data, intptr_t length, unsigned int flag,
                              SpiPictureInfo *info)
{
    SpiMemoryReader reader;
    GifFileType *gif;
    int error;
    int result = SpiOpenInput(&reader, data, length, flag);
    if (result != SPI_ALL_RIGHT) return result;
    result = OpenFirstImage(&reader, &gif);
    if (result != SPI_ALL_RIGHT) return result;
    memset(info, 0, sizeof *info);
    info->left = gif->Image.Left;
    info->top = gif->Image.Top;
    info->width = gif->Image.Width;
    info->height = gif->Image.Height;
    info->colorDepth = 8;
    DGifCloseFile(gif, &error);
    return SPI_ALL_RIGHT;
}

static void CopyColorMap(const ColorMapObject *map, SpiRgbQuad *colors)
{
    int i;
    for (i = 0; i < map->ColorCount; ++i) {
        colors[i].rgbRed = map->Colors[i].Red;
        colors[i].rgbGreen = map->Colors[i].Green;
        colors[i].rgbBlue = map->Colors[i].Blue;
        colors[i].rgbReserved = 0;
    }
}

/* The row that the n-th row of the image data fills: interlaced images come in four passes
 * (every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1). */
static int RowOfLine(int line, int height, int interlaced)
{
    static const int start[] = {0, 4, 2, 1};
    static const int step[] = {8, 8, 4, 2};
    int pass;
    if (!interlaced) return line;
    for (pass = 0; pass < 4; ++pass) {
        const int rows = height > start[pass] ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
        if (line < rows) return start[pass] + line * step[pass];
        line -= rows;
    }
    return height - 1;
}

static int DecodeRows(GifFileType *gif, SpiDib *dib, SpiProgressCallback progress,
                      intptr_t hostValue)
{
    const int width = gif->Image.Width;
    const int height = gif->Image.Height;
    int line;
    if (SpiProgress(progress, 0, height, hostValue)) return SPI_ABORT;
    for (line = 0; line < height; ++line) {
        uint8_t *row = SpiDibRow(dib, RowOfLine(line, height, gif->Image.Interlace));
        if (DGifGetLine(gif, row, width) == GIF_ERROR) return SPI_OUT_OF_ORDER;
        if ((line + 1) % ROWS_PER_REPORT == 0 && line + 1 < height &&
            SpiProgress(progress, line + 1, height, hostValue))
            return SPI_ABORT;
    }
    return SpiProgress(progress, height, height, hostValue) ? SPI_ABORT : SPI_ALL_RIGHT;
}

SPI_EXPORT int GetPicture(const char *data, intptr_t length, unsigned int flag,
                          HLOCAL *bitmapInfo, HLOCAL *bitmapBits, SpiProgressCallback progress,
                          intptr_t hostValue)
{
    SpiMemoryReader reader;
    GifFileType *gif;
    const ColorMapObject *map;
    SpiDib dib;
    int error;
    int result = SpiOpenInput(&reader, data, length, flag);
    if (result != SPI_ALL_RIGHT) return result;
    result = OpenFirstImage(&reader, &gif);
    if (result != SPI_ALL_RIGHT) return result;

    map = ImageColorMap(gif);
    if (map == NULL || map->ColorCount <= 0)
        result = SPI_OUT_OF_ORDER;
    else
        result = SpiDibCreate(&dib, gif->Image.Width, gif->Image.Height, 8, map->ColorCount);
    if (result == SPI_ALL_RIGHT) {
        CopyColorMap(map, dib.colors);
        result = DecodeRows(gif, &dib, progress, hostValue);
        if (result == SPI_ALL_RIGHT)
            SpiDibHandOver(&dib, bitmapInfo, bitmapBits);
        else
            SpiDibDiscard(&dib);
    }
    DGifCloseFile(gif, &error);
    return result;
}

/* Import plug-in for still WebP pictures through libwebp: a picture with alpha becomes a 32-bit
 * picture that declares its alpha, any other one 24-bit. The container's ICC profile, EXIF block
 * and XMP packet are handed over through GetPictureMetadata. Animations are not this plug-in's. */
#include <string.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "PluginSupport.h"

static const char *const InfoTexts[] = {
    SPI_KIND_IMPORT,
    "VeskConv WebP reader (libwebp)",
    "*.webp",
    "WebP picture",
};

/* The data reaches the decoder in this many steps, so that rows can be reported as they come. */
#define FEED_STEPS 8
#define MIN_FEED_BYTES 4096

/* Offsets in the RIFF container: the "VP8X" chunk of an extended file starts at 12 and its
 * flags at 20; bit 1 marks an animation. */
#define CHUNK_OFFSET 12
/* The flags follow the chunk's four-byte name and four-byte size: 12 + 4 + 4 = 20. */
#define VP8X_FLAGS_OFFSET 20
#define ANIMATION_FLAG 0x02

SPI_EXPORT int GetPluginInfo(int infoNo, char *buffer, int bufferLength)
{
    return SpiWritePluginInfo(InfoTexts, (int)(sizeof InfoTexts / sizeof InfoTexts[0]), infoNo,
                              buffer, bufferLength);
}

SPI_EXPORT int IsSupported(const char *fileName, uintptr_t data)
{
    const uint8_t *bytes = (const uint8_t *)data;
    (void)fileName;
    if (!SpiStartsWith(data, "RIFF", 4) || memcmp(bytes + 8, "WEBP", 4) != 0) return 0;
    /* Only an extended file has flags at offset 20; in a simple one that byte belongs to the
       picture data, so the chunk name is tested first. Flags of 0x12 give 0x12 & 0x02 = 2 and the
       file is declined, while 0x10 gives 0 and it is accepted. */
    return !(memcmp(bytes + CHUNK_OFFSET, "VP8X", 4) == 0 &&
             (bytes[VP8X_FLAGS_OFFSET] & ANIMATION_FLAG) != 0);
}

/* Gate shared by GetPictureInfo and GetPicture, so both refuse the same files with the same codes.
   It parses only the header; damage further on shows up in Decode. Animations are turned away here
   too, for callers that did not ask IsSupported first. */
static int ReadFeatures(const char *data, intptr_t length, unsigned int flag,
                        WebPBitstreamFeatures *features)
{
    SpiMemoryReader reader;
    const int result = SpiOpenInput(&reader, data, length, flag);
    if (result != SPI_ALL_RIGHT) return result;
    if (WebPGetFeatures(reader.data, reader.size, features) != VP8_STATUS_OK)
        return SPI_OUT_OF_ORDER;
    if (features->has_animation) return SPI_NOT_SUPPORT;
    return SPI_ALL_RIGHT;
}

SPI_EXPORT int GetPictureInfo(const char *data, intptr_t length, unsigned int flag,
                              SpiPictureInfo *info)
{
    WebPBitstreamFeatures features;
    const int result = ReadFeatures(data, length, flag, &features);
    if (result != SPI_ALL_RIGHT) return result;
    /* From here on nothing can fail, so info stays untouched on an error; the fields not set below
       are zero. */
    memset(info, 0, sizeof *info);
    info->width = features.width;
    info->height = features.height;
    /* Must agree with the format GetPicture chooses, which also depends on has_alpha alone. */
    info->colorDepth = features.has_alpha ? 32 : 24;
    return SPI_ALL_RIGHT;
}

/* The decoder writes rows top first; the block wants them bottom first. */
static void ReverseRows(SpiDib *dib)
{
    /* Swaps whole rows in place from both ends inwards. With 5 rows, 0 and 4 then 1 and 3 change
       places and row 2 stays. */
    int top, bottom;
    size_t i;
    for (top = 0, bottom = dib->height - 1; top < bottom; ++top, --bottom) {
        uint8_t *a = SpiDibRow(dib, top);
        uint8_t *b = SpiDibRow(dib, bottom);
        for (i = 0; i < dib->stride; ++i) {
            const uint8_t swap = a[i];
            a[i] = b[i];
            b[i] = swap;
        }
    }
}

static int DecodedRows(const WebPIDecoder *decoder)
{
    /* Stays 0 as long as the decoder has no rows to show. */
    int lastRow = 0;
    WebPIDecodedArea(decoder, NULL, NULL, NULL, &lastRow);
    return lastRow;
}

/* Feeds the data in steps, reporting the rows decoded after each. */
static int Decode(const uint8_t *data, size_t size, WebPDecoderConfig *config, int height,
                  SpiProgressCallback progress, intptr_t hostValue)
{
    /* 80000 bytes go in 8 steps of 10000. For 20000 bytes an eighth would be 2500, so the minimum
       of 4096 applies and 5 steps suffice. A remainder of the division adds one short step. */
    const size_t step = size / FEED_STEPS > MIN_FEED_BYTES ? size / FEED_STEPS : MIN_FEED_BYTES;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    size_t fed = 0;
    int result = SPI_ALL_RIGHT;
    WebPIDecoder *decoder = WebPIDecode(NULL, 0, config);
    if (decoder == NULL) return SPI_NO_MEMORY;
    if (SpiProgress(progress, 0, height, hostValue)) result = SPI_ABORT;
    while (result == SPI_ALL_RIGHT && status == VP8_STATUS_SUSPENDED && fed < size) {
        /* fed is a running total, because WebPIUpdate expects the data from its beginning each
           time, not just the new part. Comparing what is left keeps the sum from passing size. */
        fed = size - fed > step ? fed + step : size;
        status = WebPIUpdate(decoder, data, fed);
        /* A finished picture is not reported here but once at the end, after the status has been
           checked. */
        if (status == VP8_STATUS_SUSPENDED && SpiProgress(progress, DecodedRows(decoder), height, hostValue))
            result = SPI_ABORT;
    }
    WebPIDelete(decoder);
    if (result != SPI_ALL_RIGHT) return result;
    if (status == VP8_STATUS_OUT_OF_MEMORY) return SPI_NO_MEMORY;
    /* Data that ends too early leaves the status at VP8_STATUS_SUSPENDED and is reported as
       damaged, like any other decoding error. */
    if (status != VP8_STATUS_OK) return SPI_OUT_OF_ORDER;
    /* Even this last report can cancel, and GetPicture then discards the finished picture. */
    return SpiProgress(progress, height, height, hostValue) ? SPI_ABORT : SPI_ALL_RIGHT;
}

SPI_EXPORT int GetPicture(const char *data, intptr_t length, unsigned int flag,
                          HLOCAL *bitmapInfo, HLOCAL *bitmapBits, SpiProgressCallback progress,
                          intptr_t hostValue)
{
    WebPDecoderConfig config;
    SpiDib dib;
    int result;
    /* Has to come before ReadFeatures, since it clears the whole config, including the input part
       that is filled there. */
    if (!WebPInitDecoderConfig(&config)) return SPI_OTHER_ERROR;
    result = ReadFeatures(data, length, flag, &config.input);
    if (result != SPI_ALL_RIGHT) return result;
    result = config.input.has_alpha ? SpiDibCreateWithAlpha(&dib, config.input.width, config.input.height)
                                    : SpiDibCreate(&dib, config.input.width, config.input.height, 24, 0);
    if (result != SPI_ALL_RIGHT) return result;

    config.output.colorspace = config.input.has_alpha ? MODE_BGRA : MODE_BGR;
    /* libwebp writes straight into the block's pixels and does not own them, so WebPFreeDecBuffer
       below leaves them alone. */
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = dib.pixels;
    config.output.u.RGBA.stride = (int)dib.stride;
    config.output.u.RGBA.size = dib.stride * (size_t)dib.height;
    result = Decode((const uint8_t *)data, (size_t)length, &config, dib.height, progress, hostValue);
    WebPFreeDecBuffer(&config.output);
    /* The block is either handed over or discarded, never both; bitmapInfo and bitmapBits are
       passed on only after success. */
    if (result == SPI_ALL_RIGHT) {
        ReverseRows(&dib);
        SpiDibHandOver(&dib, bitmapInfo, bitmapBits);
    } else {
        SpiDibDiscard(&dib);
    }
    return result;
}

/* ---- Metadata ---- */

/* Some writers put JPEG's "Exif\0\0" before the TIFF structure of the EXIF chunk. */
static const char ExifPrefix[] = "Exif\0";

/* Chunk names are exactly four characters, so the blank in "XMP " is part of the name. */
static const char *ChunkOf(int kind)
{
    switch (kind) {
    case SPI_METADATA_EXIF: return "EXIF";
    case SPI_METADATA_ICC: return "ICCP";
    case SPI_METADATA_XMP: return "XMP ";
    default: return NULL;
    }
}

static int HandOverChunk(const WebPChunkIterator *chunk, int kind, HLOCAL *block)
{
    const uint8_t *bytes = chunk->chunk.bytes;
    size_t size = chunk->chunk.size;
    /* sizeof counts the literal's own terminator, which supplies the second zero: 4 + 1 + 1 = 6
       bytes. The size test comes first so that a shorter chunk is not compared beyond its end. */
    if (kind == SPI_METADATA_EXIF && size >= sizeof ExifPrefix && memcmp(bytes, ExifPrefix, sizeof ExifPrefix) == 0) {
        bytes += sizeof ExifPrefix;
        size -= sizeof ExifPrefix;
    }
    return SpiHandOverBytes(bytes, size, block);
}

SPI_EXPORT int GetPictureMetadata(const char *data, intptr_t length, unsigned int flag, int kind,
                                  HLOCAL *block)
{
    const char *fourcc = ChunkOf(kind);
    SpiMemoryReader reader;
    WebPData file;
    WebPDemuxer *demuxer;
    WebPChunkIterator chunk;
    int result;
    /* An unknown kind gets the same answer as a picture without the wanted chunk. */
    if (fourcc == NULL) return SPI_NO_FUNCTION;
    result = SpiOpenInput(&reader, data, length, flag);
    if (result != SPI_ALL_RIGHT) return result;
    file.bytes = reader.data;
    file.size = reader.size;
    demuxer = WebPDemux(&file);
    if (demuxer == NULL) return SPI_OUT_OF_ORDER;
    /* Chunks are counted from 1, so this takes the first of that name. The block is filled before
       the iterator and the demuxer are released, as the chunk's bytes are only borrowed. */
    result = WebPDemuxGetChunk(demuxer, fourcc, 1, &chunk) ? HandOverChunk(&chunk, kind, block) : SPI_NO_FUNCTION;
    WebPDemuxReleaseChunkIterator(&chunk);
    WebPDemuxDelete(demuxer);
    return result;
}

/* Import plug-in for JPEG XL pictures through libjxl: the first frame, turned upright as the
 * file's orientation says (the decoder's default), 8 bits a sample. A picture with alpha becomes
 * a 32-bit picture that declares its alpha; any other one 24-bit. The EXIF and XMP boxes and the
 * pixels' colour profile (unless they are sRGB) are handed over through GetPictureMetadata. */
#include <jxl/decode.h>
#include <stdlib.h>
#include <string.h>

#include "PluginSupport.h"

static const char *const InfoTexts[] = {
    SPI_KIND_IMPORT,
    "VeskConv JPEG XL reader (libjxl)",
    "*.jxl",
    "JPEG XL picture",
};

/* A metadata box larger than this (after decompression, "brob" boxes being Brotli-compressed)
 * is refused rather than held. */
#define MAX_BOX_BYTES ((size_t)64 << 20)
#define FIRST_BOX_BUFFER_BYTES ((size_t)64 << 10)

SPI_EXPORT int GetPluginInfo(int infoNo, char *buffer, int bufferLength)
{
    return SpiWritePluginInfo(InfoTexts, (int)(sizeof InfoTexts / sizeof InfoTexts[0]), infoNo,
                              buffer, bufferLength);
}

SPI_EXPORT int IsSupported(const char *fileName, uintptr_t data)
{
    JxlSignature signature;
    (void)fileName;
    if (data == 0) return 0;
    signature = JxlSignatureCheck((const uint8_t *)data, SPI_SUPPORT_CHECK_BYTES);
    return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

/* A decoder over the whole of the host's data, told of the given events. NULL when the input is
 * refused (*result says why). */
static JxlDecoder *OpenJxl(const char *data, intptr_t length, unsigned int flag, int events,
                           int *result)
{
    SpiMemoryReader reader;
    JxlDecoder *decoder;
    *result = SpiOpenInput(&reader, data, length, flag);
    if (*result != SPI_ALL_RIGHT) return NULL;
    decoder = JxlDecoderCreate(NULL);
    if (decoder == NULL) {
        *result = SPI_NO_MEMORY;
        return NULL;
    }
    if (JxlDecoderSubscribeEvents(decoder, events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder, reader.data, reader.size) != JXL_DEC_SUCCESS) {
        JxlDecoderDestroy(decoder);
        *result = SPI_OTHER_ERROR;
        return NULL;
    }
    JxlDecoderCloseInput(decoder);
    return decoder;
}

/* All the data is given at once, so a decoder that wants more has met a file cut short. */
static int ResultOfStatus(JxlDecoderStatus status)
{
    return status == JXL_DEC_SUCCESS ? SPI_ALL_RIGHT : SPI_OUT_OF_ORDER;
}

/* The size of the picture as handed over: the stored size, turned for orientations 5 to 8. */
static void UprightSize(const JxlBasicInfo *info, int *width, int *height)
{
    const int turned = info->orientation >= JXL_ORIENT_TRANSPOSE;
    const uint32_t xsize = turned ? info->ysize : info->xsize;
    const uint32_t ysize = turned ? info->xsize : info->ysize;
    *width = xsize > INT32_MAX ? -1 : (int)xsize;
    *height = ysize > INT32_MAX ? -1 : (int)ysize;
}

static int ReadBasicInfo(JxlDecoder *decoder, JxlBasicInfo *info)
{
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
    if (status != JXL_DEC_BASIC_INFO) return SPI_OUT_OF_ORDER;
    return ResultOfStatus(JxlDecoderGetBasicInfo(decoder, info));
}

SPI_EXPORT int GetPictureInfo(const char *data, intptr_t length, unsigned int flag,
                              SpiPictureInfo *info)
{
    JxlBasicInfo basic;
    int result, width, height;
    JxlDecoder *decoder = OpenJxl(data, length, flag, JXL_DEC_BASIC_INFO, &result);
    if (decoder == NULL) return result;
    result = ReadBasicInfo(decoder, &basic);
    JxlDecoderDestroy(decoder);
    if (result != SPI_ALL_RIGHT) return result;
    UprightSize(&basic, &width, &height);
    if (width <= 0 || height <= 0) return SPI_OUT_OF_ORDER;
    memset(info, 0, sizeof *info);
    info->width = width;
    info->height = height;
    info->colorDepth = basic.alpha_bits > 0 ? 32 : 24;
    return SPI_ALL_RIGHT;
}

/* ---- Decoding ---- */

typedef struct JxlTarget {
    SpiDib dib;
    int channels;
} JxlTarget;

/* The decoder hands over parts of rows, top first, as RGB or RGBA; the block keeps BGR or BGRA.
 * Without a parallel runner it calls from this thread only. */
static void ReceivePixels(void *opaque, size_t x, size_t y, size_t count, const void *pixels)
{
    JxlTarget *target = (JxlTarget *)opaque;
    const uint8_t *source = (const uint8_t *)pixels;
    const size_t channels = (size_t)target->channels;
    uint8_t *row;
    size_t i;
    if (y >= (size_t)target->dib.height) return;
    row = SpiDibRow(&target->dib, (int)y) + x * channels;
    for (i = 0; i < count; ++i, source += channels, row += channels) {
        row[0] = source[2];
        row[1] = source[1];
        row[2] = source[0];
        if (channels == 4) row[3] = source[3];
    }
}

/* Makes the block for the picture the basic info announces, before the decoder allocates its
 * frame, so that a picture too large to hold is refused first. */
static int PrepareTarget(JxlDecoder *decoder, JxlTarget *target)
{
    JxlBasicInfo basic;
    JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    int width, height;
    int result = ResultOfStatus(JxlDecoderGetBasicInfo(decoder, &basic));
    if (result != SPI_ALL_RIGHT) return result;
    UprightSize(&basic, &width, &height);
    target->channels = basic.alpha_bits > 0 ? 4 : 3;
    format.num_channels = (uint32_t)target->channels;
    result = target->channels == 4 ? SpiDibCreateWithAlpha(&target->dib, width, height)
                                   : SpiDibCreate(&target->dib, width, height, 24, 0);
    if (result != SPI_ALL_RIGHT) return result;
    return ResultOfStatus(JxlDecoderSetImageOutCallback(decoder, &format, ReceivePixels, target));
}

static int DecodeFirstFrame(JxlDecoder *decoder, JxlTarget *target, SpiProgressCallback progress,
                            intptr_t hostValue)
{
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        int result = SPI_ALL_RIGHT;
        switch (status) {
        case JXL_DEC_BASIC_INFO:
            result = PrepareTarget(decoder, target);
            if (result == SPI_ALL_RIGHT && SpiProgress(progress, 0, target->dib.height, hostValue))
                result = SPI_ABORT;
            break;
        case JXL_DEC_FULL_IMAGE:
            return SpiProgress(progress, target->dib.height, target->dib.height, hostValue)
                       ? SPI_ABORT
                       : SPI_ALL_RIGHT;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            /* The callback was set when the basic info came; a request means it was refused. */
            return SPI_OTHER_ERROR;
        default:
            return SPI_OUT_OF_ORDER;
        }
        if (result != SPI_ALL_RIGHT) return result;
    }
}

SPI_EXPORT int GetPicture(const char *data, intptr_t length, unsigned int flag,
                          HLOCAL *bitmapInfo, HLOCAL *bitmapBits, SpiProgressCallback progress,
                          intptr_t hostValue)
{
    JxlTarget target;
    int result;
    JxlDecoder *decoder =
        OpenJxl(data, length, flag, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE, &result);
    if (decoder == NULL) return result;
    memset(&target, 0, sizeof target);
    result = DecodeFirstFrame(decoder, &target, progress, hostValue);
    JxlDecoderDestroy(decoder);
    if (result == SPI_ALL_RIGHT)
        SpiDibHandOver(&target.dib, bitmapInfo, bitmapBits);
    else
        SpiDibDiscard(&target.dib);
    return result;
}

/* ---- Metadata ---- */

/* Whether the encoding is sRGB's own (or its grey): pictures without a profile are taken as
 * such, so no profile made up by the decoder is handed over for it. */
static int IsSrgb(const JxlColorEncoding *encoding)
{
    return (encoding->color_space == JXL_COLOR_SPACE_RGB ||
            encoding->color_space == JXL_COLOR_SPACE_GRAY) &&
           encoding->white_point == JXL_WHITE_POINT_D65 &&
           (encoding->color_space == JXL_COLOR_SPACE_GRAY ||
            encoding->primaries == JXL_PRIMARIES_SRGB) &&
           encoding->transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

/* The profile of the pixels GetPicture hands over (the decoder's data, not the original): a
 * stored profile as it is, and any colour space other than sRGB that the codestream describes
 * by its fields as a profile libjxl makes. A lossy picture in libjxl's own colour space decodes
 * into the original space when the fields can describe it, and into linear sRGB when only an
 * ICC profile can. */
static int HandOverProfile(JxlDecoder *decoder, HLOCAL *block)
{
    JxlColorEncoding encoding;
    size_t size = 0;
    uint8_t *bytes;
    int result;
    if (JxlDecoderProcessInput(decoder) != JXL_DEC_COLOR_ENCODING) return SPI_OUT_OF_ORDER;
    if (JxlDecoderGetColorAsEncodedProfile(decoder, NULL, JXL_COLOR_PROFILE_TARGET_DATA,
                                           &encoding) == JXL_DEC_SUCCESS &&
        IsSrgb(&encoding))
        return SPI_NO_FUNCTION;
    if (JxlDecoderGetICCProfileSize(decoder, NULL, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0)
        return SPI_NO_FUNCTION;
    bytes = (uint8_t *)malloc(size);
    if (bytes == NULL) return SPI_NO_MEMORY;
    result = ResultOfStatus(JxlDecoderGetColorAsICCProfile(
        decoder, NULL, JXL_COLOR_PROFILE_TARGET_DATA, bytes, size));
    if (result == SPI_ALL_RIGHT) result = SpiHandOverBytes(bytes, size, block);
    free(bytes);
    return result;
}

/* A box's contents gathered while the decoder fills and refills the buffer. */
typedef struct BoxContents {
    uint8_t *bytes;
    size_t capacity;
    size_t size;
} BoxContents;

/* Gives the decoder room for the rest of the box: the buffer doubles, up to MAX_BOX_BYTES. */
static int GrowBox(JxlDecoder *decoder, BoxContents *box)
{
    const size_t unused = JxlDecoderReleaseBoxBuffer(decoder);
    const size_t filled = box->capacity - unused;
    const size_t capacity = box->capacity == 0 ? FIRST_BOX_BUFFER_BYTES : box->capacity * 2;
    uint8_t *bytes;
    if (capacity > MAX_BOX_BYTES) return SPI_NO_MEMORY;
    bytes = (uint8_t *)realloc(box->bytes, capacity);
    if (bytes == NULL) return SPI_NO_MEMORY;
    box->bytes = bytes;
    box->capacity = capacity;
    box->size = filled;
    return ResultOfStatus(
        JxlDecoderSetBoxBuffer(decoder, box->bytes + filled, box->capacity - filled));
}

/* Reads the first box of the type (decompressed) into box; SPI_NO_FUNCTION when there is none. */
static int ReadBox(JxlDecoder *decoder, const char type[4], BoxContents *box)
{
    int reading = 0;
    memset(box, 0, sizeof *box);
    if (JxlDecoderSetDecompressBoxes(decoder, JXL_TRUE) != JXL_DEC_SUCCESS) return SPI_OTHER_ERROR;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        JxlBoxType found;
        int result = SPI_ALL_RIGHT;
        if (reading && (status == JXL_DEC_BOX || status == JXL_DEC_SUCCESS)) {
            box->size = box->capacity - JxlDecoderReleaseBoxBuffer(decoder);
            return SPI_ALL_RIGHT;
        }
        if (status == JXL_DEC_SUCCESS) return SPI_NO_FUNCTION;
        if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            result = GrowBox(decoder, box);
        } else if (status == JXL_DEC_BOX) {
            if (JxlDecoderGetBoxType(decoder, found, JXL_TRUE) != JXL_DEC_SUCCESS)
                return SPI_OUT_OF_ORDER;
            if (memcmp(found, type, 4) == 0) {
                reading = 1;
                result = GrowBox(decoder, box);
            }
        } else {
            return SPI_OUT_OF_ORDER;
        }
        if (result != SPI_ALL_RIGHT) return result;
    }
}

static int HandOverBox(JxlDecoder *decoder, int kind, HLOCAL *block)
{
    BoxContents box;
    int result = ReadBox(decoder, kind == SPI_METADATA_EXIF ? "Exif" : "xml ", &box);
    if (result == SPI_ALL_RIGHT)
        result = kind == SPI_METADATA_EXIF ? SpiHandOverExifBox(box.bytes, box.size, block)
                                           : SpiHandOverBytes(box.bytes, box.size, block);
    free(box.bytes);
    return result;
}

SPI_EXPORT int GetPictureMetadata(const char *data, intptr_t length, unsigned int flag, int kind,
                                  HLOCAL *block)
{
    int result;
    JxlDecoder *decoder;
    if (kind != SPI_METADATA_EXIF && kind != SPI_METADATA_ICC && kind != SPI_METADATA_XMP)
        return SPI_NO_FUNCTION;
    decoder = OpenJxl(data, length, flag,
                      kind == SPI_METADATA_ICC ? JXL_DEC_COLOR_ENCODING : JXL_DEC_BOX, &result);
    if (decoder == NULL) return result;
    result = kind == SPI_METADATA_ICC ? HandOverProfile(decoder, block)
                                      : HandOverBox(decoder, kind, block);
    JxlDecoderDestroy(decoder);
    return result;
}

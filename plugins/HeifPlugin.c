/* Import plug-in for HEIF pictures (HEIC, AVIF) through libheif: the primary image, turned and
 * mirrored as its irot and imir boxes say (libheif applies them as it decodes), 8 bits a sample.
 * A picture with alpha becomes a 32-bit picture that declares its alpha; any other one 24-bit.
 * Its EXIF block, XMP packet and ICC profile are handed over through GetPictureMetadata. */
#include <libheif/heif.h>
#include <string.h>

#include "PluginSupport.h"

/* libheif keeps state from its start until the process ends. */
__attribute__((constructor)) static void KeepLibheifLoaded(void)
{
    SpiKeepLibraryLoaded((void *)heif_get_version);
}

static const char *const InfoTexts[] = {
    SPI_KIND_IMPORT,
    "VeskConv HEIF reader (libheif)",
    "*.heic;*.heif;*.hif",
    "HEIF picture",
    "*.avif",
    "AVIF picture",
};

/* An XMP packet is a metadata item of type "mime" with this content type. */
#define XMP_CONTENT_TYPE "application/rdf+xml"

SPI_EXPORT int GetPluginInfo(int infoNo, char *buffer, int bufferLength)
{
    return SpiWritePluginInfo(InfoTexts, (int)(sizeof InfoTexts / sizeof InfoTexts[0]), infoNo,
                              buffer, bufferLength);
}

SPI_EXPORT int IsSupported(const char *fileName, uintptr_t data)
{
    (void)fileName;
    return data != 0 && heif_check_filetype((const uint8_t *)data, SPI_SUPPORT_CHECK_BYTES) ==
                            heif_filetype_yes_supported;
}

/* An open file and its primary image; both NULL when closed. */
typedef struct HeifFile {
    struct heif_context *context;
    struct heif_image_handle *primary;
} HeifFile;

static void CloseHeif(HeifFile *file)
{
    if (file->primary != NULL) heif_image_handle_release(file->primary);
    if (file->context != NULL) heif_context_free(file->context);
    memset(file, 0, sizeof *file);
}

static int ResultOf(struct heif_error error)
{
    switch (error.code) {
    case heif_error_Ok: return SPI_ALL_RIGHT;
    case heif_error_Memory_allocation_error: return SPI_NO_MEMORY;
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature: return SPI_NOT_SUPPORT;
    default: return SPI_OUT_OF_ORDER;
    }
}

/* The host's data stays in place for the whole call, so libheif reads it without a copy. */
static int OpenHeif(HeifFile *file, const char *data, intptr_t length, unsigned int flag)
{
    SpiMemoryReader reader;
    int result = SpiOpenInput(&reader, data, length, flag);
    memset(file, 0, sizeof *file);
    if (result != SPI_ALL_RIGHT) return result;
    file->context = heif_context_alloc();
    if (file->context == NULL) return SPI_NO_MEMORY;
    result = ResultOf(heif_context_read_from_memory_without_copy(file->context, reader.data,
                                                                 reader.size, NULL));
    if (result == SPI_ALL_RIGHT)
        result = ResultOf(heif_context_get_primary_image_handle(file->context, &file->primary));
    if (result == SPI_ALL_RIGHT &&
        (heif_image_handle_get_width(file->primary) <= 0 ||
         heif_image_handle_get_height(file->primary) <= 0))
        result = SPI_OUT_OF_ORDER;
    if (result != SPI_ALL_RIGHT) CloseHeif(file);
    return result;
}

SPI_EXPORT int GetPictureInfo(const char *data, intptr_t length, unsigned int flag,
                              SpiPictureInfo *info)
{
    HeifFile file;
    const int result = OpenHeif(&file, data, length, flag);
    if (result != SPI_ALL_RIGHT) return result;
    memset(info, 0, sizeof *info);
    info->width = heif_image_handle_get_width(file.primary);
    info->height = heif_image_handle_get_height(file.primary);
    info->colorDepth = heif_image_handle_has_alpha_channel(file.primary) ? 32 : 24;
    CloseHeif(&file);
    return SPI_ALL_RIGHT;
}

/* Interleaved RGB or RGBA rows, top first, become BGR or BGRA rows of the block. */
static void CopyPixels(const uint8_t *plane, int planeStride, int channels, SpiDib *dib,
                       int width)
{
    int y, x;
    for (y = 0; y < dib->height; ++y) {
        const uint8_t *source = plane + (size_t)y * (size_t)planeStride;
        uint8_t *target = SpiDibRow(dib, y);
        for (x = 0; x < width; ++x, source += channels, target += channels) {
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
            if (channels == 4) target[3] = source[3];
        }
    }
}

/* Decodes the primary image into the block, which was made for the handle's size: a decoded
 * image of another size is damaged. */
static int DecodeInto(const HeifFile *file, int hasAlpha, SpiDib *dib)
{
    struct heif_image *image = NULL;
    struct heif_decoding_options *options = heif_decoding_options_alloc();
    const int width = heif_image_handle_get_width(file->primary);
    const int channels = hasAlpha ? 4 : 3;
    int planeStride = 0, result;
    const uint8_t *plane;
    if (options == NULL) return SPI_NO_MEMORY;
    options->convert_hdr_to_8bit = 1;
    result = ResultOf(heif_decode_image(file->primary, &image, heif_colorspace_RGB,
                                        hasAlpha ? heif_chroma_interleaved_RGBA
                                                 : heif_chroma_interleaved_RGB,
                                        options));
    heif_decoding_options_free(options);
    if (result != SPI_ALL_RIGHT) return result;
    plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &planeStride);
    if (plane == NULL || heif_image_get_width(image, heif_channel_interleaved) != width ||
        heif_image_get_height(image, heif_channel_interleaved) != dib->height ||
        heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved) != 8 ||
        planeStride < width * channels)
        result = SPI_OUT_OF_ORDER;
    else
        CopyPixels(plane, planeStride, channels, dib, width);
    heif_image_release(image);
    return result;
}

SPI_EXPORT int GetPicture(const char *data, intptr_t length, unsigned int flag,
                          HLOCAL *bitmapInfo, HLOCAL *bitmapBits, SpiProgressCallback progress,
                          intptr_t hostValue)
{
    HeifFile file;
    SpiDib dib;
    int hasAlpha, width, height;
    int result = OpenHeif(&file, data, length, flag);
    if (result != SPI_ALL_RIGHT) return result;
    hasAlpha = heif_image_handle_has_alpha_channel(file.primary);
    width = heif_image_handle_get_width(file.primary);
    height = heif_image_handle_get_height(file.primary);
    /* The block is made first, so that a picture too large to hold is refused before the
     * decoder allocates its own copy. */
    result = hasAlpha ? SpiDibCreateWithAlpha(&dib, width, height)
                      : SpiDibCreate(&dib, width, height, 24, 0);
    if (result == SPI_ALL_RIGHT && SpiProgress(progress, 0, height, hostValue)) result = SPI_ABORT;
    if (result == SPI_ALL_RIGHT) result = DecodeInto(&file, hasAlpha, &dib);
    if (result == SPI_ALL_RIGHT && SpiProgress(progress, height, height, hostValue))
        result = SPI_ABORT;
    CloseHeif(&file);
    if (result == SPI_ALL_RIGHT)
        SpiDibHandOver(&dib, bitmapInfo, bitmapBits);
    else
        SpiDibDiscard(&dib);
    return result;
}

/* ---- Metadata ---- */

/* The first metadata item of the type (and content type, when given), or 0. */
static heif_item_id FindMetadataItem(const struct heif_image_handle *handle, const char *type,
                                     const char *contentType)
{
    heif_item_id ids[64];
    const int count = heif_image_handle_get_list_of_metadata_block_IDs(
        handle, type, ids, (int)(sizeof ids / sizeof ids[0]));
    int i;
    for (i = 0; i < count; ++i) {
        const char *itemContent = heif_image_handle_get_metadata_content_type(handle, ids[i]);
        if (contentType == NULL ||
            (itemContent != NULL && strcmp(itemContent, contentType) == 0))
            return ids[i];
    }
    return 0;
}

/* The item's bytes as a new block of size bytes owned by the caller, or NULL. */
static uint8_t *ReadMetadataItem(const struct heif_image_handle *handle, heif_item_id id,
                                 size_t *size, int *result)
{
    uint8_t *bytes;
    *size = heif_image_handle_get_metadata_size(handle, id);
    if (*size == 0) {
        *result = SPI_NO_FUNCTION;
        return NULL;
    }
    bytes = (uint8_t *)malloc(*size);
    if (bytes == NULL) {
        *result = SPI_NO_MEMORY;
        return NULL;
    }
    *result = ResultOf(heif_image_handle_get_metadata(handle, id, bytes));
    if (*result != SPI_ALL_RIGHT) {
        free(bytes);
        return NULL;
    }
    return bytes;
}

static int HandOverItem(const struct heif_image_handle *handle, int kind, HLOCAL *block)
{
    const heif_item_id id = kind == SPI_METADATA_EXIF
                                ? FindMetadataItem(handle, "Exif", NULL)
                                : FindMetadataItem(handle, "mime", XMP_CONTENT_TYPE);
    size_t size;
    int result;
    uint8_t *bytes;
    if (id == 0) return SPI_NO_FUNCTION;
    bytes = ReadMetadataItem(handle, id, &size, &result);
    if (bytes == NULL) return result;
    result = kind == SPI_METADATA_EXIF ? SpiHandOverExifBox(bytes, size, block)
                                       : SpiHandOverBytes(bytes, size, block);
    free(bytes);
    return result;
}

/* Only a stored ICC profile counts: an nclx description is no profile to carry. */
static int HandOverProfile(const struct heif_image_handle *handle, HLOCAL *block)
{
    const enum heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    uint8_t *bytes;
    int result;
    if ((type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) ||
        size == 0)
        return SPI_NO_FUNCTION;
    bytes = (uint8_t *)malloc(size);
    if (bytes == NULL) return SPI_NO_MEMORY;
    result = ResultOf(heif_image_handle_get_raw_color_profile(handle, bytes));
    if (result == SPI_ALL_RIGHT) result = SpiHandOverBytes(bytes, size, block);
    free(bytes);
    return result;
}

SPI_EXPORT int GetPictureMetadata(const char *data, intptr_t length, unsigned int flag, int kind,
                                  HLOCAL *block)
{
    HeifFile file;
    int result;
    if (kind != SPI_METADATA_EXIF && kind != SPI_METADATA_ICC && kind != SPI_METADATA_XMP)
        return SPI_NO_FUNCTION;
    result = OpenHeif(&file, data, length, flag);
    if (result != SPI_ALL_RIGHT) return result;
    result = kind == SPI_METADATA_ICC ? HandOverProfile(file.primary, block)
                                      : HandOverItem(file.primary, kind, block);
    CloseHeif(&file);
    return result;
}

/* Import plug-in for HEIF pictures (HEIC, AVIF) through libheif: the primary image, turned and
 * mirrored as its irot and imir boxes say (libheif applies them as it decodes), 8 bits a sample.
 * A picture with alpha becomes a 32-bit picture that declares its alpha; any other one 24-bit.
 * Its EXIF block, XMP packet and ICC profile are handed over through GetPictureMetadata; a
 * picture whose colours only an nclx description gives hands over a profile made from it. */
#include <lcms2.h>
#include <libheif/heif.h>
#include <stdio.h>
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

/* The curve that decodes an nclx transfer characteristic to linear light, in lcms2's parametric
 * type 4 (Y = (aX + b)^g from X = d, cX below) or as a power; NULL for those no such curve gives
 * (PQ, HLG, the logarithmic ones). The BT.709 family is its camera curve inverted, as browsers
 * show it. */
static cmsToneCurve *NclxToneCurve(enum heif_transfer_characteristics transfer)
{
    static const cmsFloat64Number Srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    static const cmsFloat64Number Bt709[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
    switch (transfer) {
    case heif_transfer_characteristic_IEC_61966_2_1:
    case heif_transfer_characteristic_unspecified: return cmsBuildParametricToneCurve(NULL, 4, Srgb);
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
        return cmsBuildParametricToneCurve(NULL, 4, Bt709);
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M: return cmsBuildGamma(NULL, 2.2);
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G: return cmsBuildGamma(NULL, 2.8);
    case heif_transfer_characteristic_linear: return cmsBuildGamma(NULL, 1.0);
    default: return NULL;
    }
}

static int IsSrgbPrimaries(enum heif_color_primaries primaries)
{
    return primaries == heif_color_primaries_ITU_R_BT_709_5 ||
           primaries == heif_color_primaries_unspecified;
}

static int IsSrgbTransfer(enum heif_transfer_characteristics transfer)
{
    return transfer == heif_transfer_characteristic_IEC_61966_2_1 ||
           transfer == heif_transfer_characteristic_unspecified;
}

/* An RGB profile of the nclx primaries (as libheif gives their chromaticities) and transfer
 * curve, or NULL when they are sRGB's or no profile can say them. */
static cmsHPROFILE NclxProfile(const struct heif_color_profile_nclx *nclx)
{
    /* Unspecified primaries are taken as BT.709's, as sRGB has them. */
    const int bt709 = nclx->color_primaries == heif_color_primaries_unspecified;
    const cmsCIExyY white = {bt709 ? 0.3127 : nclx->color_primary_white_x,
                             bt709 ? 0.3290 : nclx->color_primary_white_y, 1.0};
    const cmsCIExyYTRIPLE primaries = {
        {bt709 ? 0.64 : nclx->color_primary_red_x, bt709 ? 0.33 : nclx->color_primary_red_y, 1.0},
        {bt709 ? 0.30 : nclx->color_primary_green_x, bt709 ? 0.60 : nclx->color_primary_green_y, 1.0},
        {bt709 ? 0.15 : nclx->color_primary_blue_x, bt709 ? 0.06 : nclx->color_primary_blue_y, 1.0}};
    cmsToneCurve *curve, *curves[3];
    cmsHPROFILE profile;
    cmsMLU *description;
    char text[64];
    if (IsSrgbPrimaries(nclx->color_primaries) && IsSrgbTransfer(nclx->transfer_characteristics))
        return NULL;
    /* lcms2 divides by every y; primaries libheif does not know come as zeros. */
    if (!(white.y > 0 && primaries.Red.y > 0 && primaries.Green.y > 0 && primaries.Blue.y > 0))
        return NULL;
    curve = NclxToneCurve(nclx->transfer_characteristics);
    if (curve == NULL) return NULL;
    curves[0] = curves[1] = curves[2] = curve;
    profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    description = profile != NULL ? cmsMLUalloc(NULL, 1) : NULL;
    if (description != NULL) {
        snprintf(text, sizeof text, "nclx primaries %d, transfer %d", (int)nclx->color_primaries,
                 (int)nclx->transfer_characteristics);
        cmsMLUsetASCII(description, "en", "US", text);
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
        cmsMLUfree(description);
    }
    return profile;
}

/* A profile made from the handle's nclx description; SPI_NO_FUNCTION when it has none that is
 * not sRGB's. */
static int HandOverNclxProfile(const struct heif_image_handle *handle, HLOCAL *block)
{
    struct heif_color_profile_nclx *nclx = NULL;
    cmsHPROFILE profile;
    cmsUInt32Number size = 0;
    uint8_t *bytes = NULL;
    int result = SPI_NO_FUNCTION;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok)
        return SPI_NO_FUNCTION;
    profile = NclxProfile(nclx);
    heif_nclx_color_profile_free(nclx);
    if (profile == NULL) return SPI_NO_FUNCTION;
    if (cmsSaveProfileToMem(profile, NULL, &size) && size > 0) {
        bytes = (uint8_t *)malloc(size);
        result = bytes == NULL                                ? SPI_NO_MEMORY
                 : cmsSaveProfileToMem(profile, bytes, &size) ? SpiHandOverBytes(bytes, size, block)
                                                              : SPI_NO_FUNCTION;
        free(bytes);
    }
    cmsCloseProfile(profile);
    return result;
}

/* A stored ICC profile is handed over as it is. Without one the nclx description says what the
 * pixels' colours are: read as sRGB, Display P3 or BT.2020 colours would shift, so it becomes a
 * profile too. */
static int HandOverProfile(const struct heif_image_handle *handle, HLOCAL *block)
{
    const enum heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    uint8_t *bytes;
    int result;
    if ((type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) ||
        size == 0)
        return HandOverNclxProfile(handle, block);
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

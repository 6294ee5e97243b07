/* Import plug-in for camera raw pictures through libraw: developed with the camera's white
 * balance into sRGB at 8 bits a sample, turned upright as the camera recorded it, as a 24-bit
 * picture. A file whose data libraw finds damaged is refused rather than developed with holes.
 * GetPictureMetadata gives an EXIF block made from the camera, date and exposure libraw reads;
 * no ICC profile, since a profile a raw file carries describes the camera's colours, not the
 * sRGB picture developed from them. */
#include <libraw/libraw.h>
#include <string.h>
#include <strings.h>

#include "PluginSupport.h"
#include "RawExif.h"

/* libraw keeps state from its start until the process ends. */
__attribute__((constructor)) static void KeepLibrawLoaded(void)
{
    SpiKeepLibraryLoaded((void *)libraw_version);
}

static const char *const InfoTexts[] = {
    SPI_KIND_IMPORT,
    "VeskConv camera raw reader (libraw)",
    "*.dng;*.cr2;*.cr3;*.nef;*.arw;*.orf;*.rw2;*.raf;*.pef",
    "Camera raw picture",
};

static const char *const RawExtensions[] = {
    ".dng", ".cr2", ".cr3", ".nef", ".arw", ".orf", ".rw2", ".raf", ".pef",
};

/* libraw's own output colour space number for sRGB. */
#define OUTPUT_SRGB 1
/* The raw data libraw may hold besides the developed picture. */
#define MAX_RAW_MEGABYTES 1024u
/* LIBRAW_PROGRESS_STRETCH is bit 19. */
#define DEVELOP_STEPS 19

SPI_EXPORT int GetPluginInfo(int infoNo, char *buffer, int bufferLength)
{
    return SpiWritePluginInfo(InfoTexts, (int)(sizeof InfoTexts / sizeof InfoTexts[0]), infoNo,
                              buffer, bufferLength);
}

static int HasRawExtension(const char *fileName)
{
    const char *dot = fileName != NULL ? strrchr(fileName, '.') : NULL;
    size_t i;
    if (dot == NULL || strchr(dot, '/') != NULL) return 0;
    for (i = 0; i < sizeof RawExtensions / sizeof RawExtensions[0]; ++i)
        if (strcasecmp(dot, RawExtensions[i]) == 0) return 1;
    return 0;
}

/* Raw formats with a signature of their own. DNG, NEF, ARW and PEF files are plain TIFF
 * files, which only their name tells from pictures the TIFF reader should have. */
static int HasRawSignature(uintptr_t data)
{
    const uint8_t *bytes = (const uint8_t *)data;
    return (SpiStartsWith(data, "II*\0", 4) && bytes[8] == 'C' && bytes[9] == 'R') || /* CR2 */
           memcmp(bytes + 4, "ftypcrx ", 8) == 0 ||                                   /* CR3 */
           SpiStartsWith(data, "FUJIFILMCCD-RAW", 15) ||                               /* RAF */
           SpiStartsWith(data, "IIRO", 4) || SpiStartsWith(data, "IIRS", 4) ||        /* ORF */
           SpiStartsWith(data, "MMOR", 4) || SpiStartsWith(data, "IIU\0", 4);         /* RW2 */
}

SPI_EXPORT int IsSupported(const char *fileName, uintptr_t data)
{
    return data != 0 && (HasRawExtension(fileName) || HasRawSignature(data));
}

/* ---- libraw over the host's memory ---- */

typedef struct RawFile {
    libraw_data_t *raw;
    int damaged;
    SpiProgressCallback progress;
    intptr_t hostValue;
} RawFile;

/* libraw reports data it could not read (a file cut short, a damaged stream) and goes on; such
 * a picture would come out with holes, so the report marks the file as damaged. */
static void NoteDataError(void *data, const char *file, const int offset)
{
    (void)file;
    (void)offset;
    ((RawFile *)data)->damaged = 1;
}

static void IgnoreMemoryError(void *data, const char *file, const char *where)
{
    (void)data;
    (void)file;
    (void)where;
}

static int ResultOf(int code)
{
    switch (code) {
    case LIBRAW_SUCCESS: return SPI_ALL_RIGHT;
    case LIBRAW_FILE_UNSUPPORTED: return SPI_NOT_SUPPORT;
    case LIBRAW_UNSUFFICIENT_MEMORY:
    case LIBRAW_TOO_BIG: return SPI_NO_MEMORY;
    case LIBRAW_CANCELLED_BY_CALLBACK: return SPI_ABORT;
    default: return SPI_OUT_OF_ORDER;
    }
}

static void CloseRaw(RawFile *file)
{
    if (file->raw != NULL) libraw_close(file->raw);
    file->raw = NULL;
}

static int OpenRaw(RawFile *file, const char *data, intptr_t length, unsigned int flag)
{
    SpiMemoryReader reader;
    int result = SpiOpenInput(&reader, data, length, flag);
    memset(file, 0, sizeof *file);
    if (result != SPI_ALL_RIGHT) return result;
    file->raw = libraw_init(LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    if (file->raw == NULL) return SPI_NO_MEMORY;
    libraw_set_dataerror_handler(file->raw, NoteDataError, file);
    libraw_set_memerror_handler(file->raw, IgnoreMemoryError, NULL);
    file->raw->params.use_camera_wb = 1;
    file->raw->params.output_color = OUTPUT_SRGB;
    file->raw->params.output_bps = 8;
    file->raw->params.user_flip = -1;
    file->raw->params.max_raw_memory_mb = MAX_RAW_MEGABYTES;
    /* libraw reads the buffer in place and never writes to it. */
    result = ResultOf(libraw_open_buffer(file->raw, (void *)reader.data, reader.size));
    if (result == SPI_ALL_RIGHT && file->damaged) result = SPI_OUT_OF_ORDER;
    if (result != SPI_ALL_RIGHT) CloseRaw(file);
    return result;
}

/* The developed size: the visible area, turned when the flip swaps the axes. */
static void UprightSize(const libraw_data_t *raw, int *width, int *height)
{
    const int turned = (raw->sizes.flip & 4) != 0;
    *width = turned ? raw->sizes.height : raw->sizes.width;
    *height = turned ? raw->sizes.width : raw->sizes.height;
}

SPI_EXPORT int GetPictureInfo(const char *data, intptr_t length, unsigned int flag,
                              SpiPictureInfo *info)
{
    RawFile file;
    int width, height;
    const int result = OpenRaw(&file, data, length, flag);
    if (result != SPI_ALL_RIGHT) return result;
    UprightSize(file.raw, &width, &height);
    CloseRaw(&file);
    if (width <= 0 || height <= 0) return SPI_OUT_OF_ORDER;
    memset(info, 0, sizeof *info);
    info->width = width;
    info->height = height;
    info->colorDepth = 24;
    return SPI_ALL_RIGHT;
}

/* ---- Developing ---- */

/* The host hears which of libraw's stages runs (one bit each, LIBRAW_PROGRESS_STRETCH the last
 * one of developing) and stops libraw when it asks to. */
static int ReportStage(void *data, enum LibRaw_progress stage, int iteration, int expected)
{
    const RawFile *file = (const RawFile *)data;
    int step = 0;
    (void)iteration;
    (void)expected;
    while (step < DEVELOP_STEPS && (1 << step) < (int)stage) ++step;
    return SpiProgress(file->progress, step, DEVELOP_STEPS, file->hostValue);
}

static void CopyPixels(const libraw_processed_image_t *image, SpiDib *dib)
{
    const size_t stride = (size_t)image->width * 3;
    int y, x;
    for (y = 0; y < dib->height; ++y) {
        const uint8_t *source = image->data + (size_t)y * stride;
        uint8_t *target = SpiDibRow(dib, y);
        for (x = 0; x < image->width; ++x, source += 3, target += 3) {
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
        }
    }
}

/* The developed picture must be the 8-bit RGB bitmap asked for, and fit the block made from the
 * size announced before development. */
static int TakeImage(RawFile *file, SpiDib *dib)
{
    int code = LIBRAW_SUCCESS, result;
    libraw_processed_image_t *image = libraw_dcraw_make_mem_image(file->raw, &code);
    if (image == NULL) return ResultOf(code == LIBRAW_SUCCESS ? LIBRAW_UNSPECIFIED_ERROR : code);
    if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8 ||
        image->width == 0 || image->height == 0 ||
        (size_t)image->data_size < (size_t)image->width * image->height * 3)
        result = SPI_OUT_OF_ORDER;
    else
        result = SpiDibCreate(dib, image->width, image->height, 24, 0);
    if (result == SPI_ALL_RIGHT) CopyPixels(image, dib);
    libraw_dcraw_clear_mem(image);
    return result;
}

static int Develop(RawFile *file, SpiDib *dib)
{
    int width, height;
    int result;
    /* The picture's size is checked before libraw unpacks and develops it at that size. */
    UprightSize(file->raw, &width, &height);
    result = SpiDibSizeAllowed(width, height, 24);
    if (result != SPI_ALL_RIGHT) return result;
    libraw_set_progress_handler(file->raw, ReportStage, file);
    result = ResultOf(libraw_unpack(file->raw));
    if (result == SPI_ALL_RIGHT && !file->damaged) result = ResultOf(libraw_dcraw_process(file->raw));
    if (result == SPI_ALL_RIGHT && file->damaged) result = SPI_OUT_OF_ORDER;
    if (result == SPI_ALL_RIGHT) result = TakeImage(file, dib);
    return result;
}

SPI_EXPORT int GetPicture(const char *data, intptr_t length, unsigned int flag,
                          HLOCAL *bitmapInfo, HLOCAL *bitmapBits, SpiProgressCallback progress,
                          intptr_t hostValue)
{
    RawFile file;
    SpiDib dib;
    int result = OpenRaw(&file, data, length, flag);
    if (result != SPI_ALL_RIGHT) return result;
    memset(&dib, 0, sizeof dib);
    file.progress = progress;
    file.hostValue = hostValue;
    result = Develop(&file, &dib);
    CloseRaw(&file);
    if (result == SPI_ALL_RIGHT && SpiProgress(progress, DEVELOP_STEPS, DEVELOP_STEPS, hostValue)) result = SPI_ABORT;
    if (result == SPI_ALL_RIGHT)
        SpiDibHandOver(&dib, bitmapInfo, bitmapBits);
    else
        SpiDibDiscard(&dib);
    return result;
}

/* ---- Metadata ---- */

SPI_EXPORT int GetPictureMetadata(const char *data, intptr_t length, unsigned int flag, int kind,
                                  HLOCAL *block)
{
    RawFile file;
    RawShotFacts facts;
    uint8_t exif[RAW_EXIF_MAX_BYTES];
    size_t size;
    int result;
    if (kind != SPI_METADATA_EXIF) return SPI_NO_FUNCTION;
    result = OpenRaw(&file, data, length, flag);
    if (result != SPI_ALL_RIGHT) return result;
    facts.make = file.raw->idata.make;
    facts.model = file.raw->idata.model;
    facts.artist = file.raw->other.artist;
    facts.taken = file.raw->other.timestamp;
    facts.exposure = file.raw->other.shutter;
    facts.aperture = file.raw->other.aperture;
    facts.focalLength = file.raw->other.focal_len;
    facts.iso = file.raw->other.iso_speed;
    size = WriteRawExif(&facts, exif, sizeof exif);
    CloseRaw(&file);
    return SpiHandOverBytes(exif, size, block);
}

/* Encodes a binary PPM (P6, 8 bits) as a HEIC file whose irot/imir boxes carry the given EXIF
 * orientation, lossless with 4:4:4 chroma, with an EXIF block (a TIFF structure) and an ICC
 * profile attached. heif-enc writes no irot box, so the fixture script builds this instead. */
#include <libheif/heif.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Returns the file's bytes in a malloc'ed buffer that the caller owns, with the length in *size.
   The buffer is one byte longer than the file, so that main can end the PPM text with a zero. An
   open, seek, allocation or short-read failure exits with status 1, so callers test nothing. */
static unsigned char *ReadFile(const char *name, size_t *size)
{
    FILE *file = fopen(name, "rb");
    unsigned char *bytes;
    long length;
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (length = ftell(file)) < 0) exit(1);
    rewind(file);
    bytes = malloc((size_t)length + 1);
    if (bytes == NULL || fread(bytes, 1, (size_t)length, file) != (size_t)length) exit(1);
    fclose(file);
    *size = (size_t)length;
    return bytes;
}

static void Check(struct heif_error error)
{
    if (error.code != heif_error_Ok) {
        fprintf(stderr, "libheif: %s\n", error.message);
        exit(1);
    }
}

int main(int argc, char **argv)
{
    size_t ppmSize, exifSize, iccSize;
    unsigned char *ppm, *exif, *icc, *pixels, *plane;
    int width, height, maxval, consumed, stride, y;
    struct heif_context *context;
    struct heif_encoder *encoder;
    struct heif_image *image;
    struct heif_encoding_options *options;
    struct heif_image_handle *handle;
    if (argc != 6) {
        fprintf(stderr, "usage: make-heic IN.ppm ORIENTATION EXIF.tif PROFILE.icc OUT.heic\n");
        return 2;
    }
    ppm = ReadFile(argv[1], &ppmSize);
    /* sscanf needs a terminated string; this uses the spare byte from ReadFile. */
    ppm[ppmSize] = 0;
    /* %n stores how many characters were read and does not count in sscanf's result, hence 3. "P6
       2 1 255" gives consumed = 10, so the file needs 10 + 1 + 2 * 1 * 3 = 17 bytes. */
    if (sscanf((char *)ppm, "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3 ||
        maxval != 255 || ppmSize < (size_t)consumed + 1 + (size_t)width * height * 3)
        return 1;
    /* A single whitespace byte separates maxval from the samples. */
    pixels = ppm + consumed + 1;
    exif = ReadFile(argv[3], &exifSize);
    icc = ReadFile(argv[4], &iccSize);

    Check(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                            &image));
    Check(heif_image_add_plane(image, heif_channel_interleaved, width, height, 8));
    plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    /* The stride is libheif's choice and can exceed width * 3, so rows are copied one at a time. */
    for (y = 0; y < height; ++y)
        memcpy(plane + (size_t)y * stride, pixels + (size_t)y * width * 3, (size_t)width * 3);
    Check(heif_image_set_raw_color_profile(image, "prof", icc, iccSize));

    context = heif_context_alloc();
    Check(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder));
    Check(heif_encoder_set_lossless(encoder, 1));
    /* Lossless coding alone would still lose colour detail if the chroma were subsampled. */
    Check(heif_encoder_set_parameter_string(encoder, "chroma", "444"));
    options = heif_encoding_options_alloc();
    /* heif_orientation numbers its values as EXIF does, 1 to 8, so the argument needs no mapping. */
    options->image_orientation = (enum heif_orientation)atoi(argv[2]);
    Check(heif_context_encode_image(context, image, encoder, options, &handle));
    /* EXIF attaches to the handle that encoding returns, so this comes after encoding and before
       writing. */
    Check(heif_context_add_exif_metadata(context, handle, exif, (int)exifSize));
    Check(heif_context_write_to_file(context, argv[5]));
    heif_encoding_options_free(options);
    heif_image_handle_release(handle);
    heif_encoder_release(encoder);
    heif_image_release(image);
    heif_context_free(context);
    return 0;
}

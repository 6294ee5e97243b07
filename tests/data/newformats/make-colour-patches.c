/* Writes the colour fixtures: one 64 x 32 picture of eight flat 16 x 16 patches (so that a JPEG
 * target's blocks, chroma halved or not, hold one colour each and its loss vanishes at their
 * centres) stored under each colour description a source can give:
 *   p3-icc.heic     Display P3 (D65, sRGB's curve) as an ICC profile lcms2 makes, lossless 4:4:4
 *   p3-nclx.heic    the same pixels described only by nclx: P3 primaries (12), sRGB's curve (13)
 *   p3-icc.jpg      the same pixels and profile in a JPEG file, quality 100, 4:4:4
 *   gamma-1.png     the same pixels as linear light: a gAMA chunk of 1.0 and nothing else
 *   cmyk-icc.jpg    eight ink patches through the given CMYK profile, stored inverted as Adobe's
 *                   programs store CMYK (libjpeg writes the Adobe marker)
 * The patches mix saturated colours that P3 holds and sRGB does not, colours inside both where
 * the two spaces differ plainly, a grey and a dark colour near black.
 * Usage: make-colour-patches CMYK-PROFILE.icc (writes into the current folder) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>

enum { Width = 64, Height = 32, Patch = 16 };

static const unsigned char Colours[8][3] = {
    {255, 0, 0},   {40, 200, 60},   {30, 60, 220},    {220, 190, 40},
    {200, 100, 50}, {120, 160, 200}, {128, 128, 128}, {20, 30, 60},
};
static const unsigned char Inks[8][4] = {
    {255, 0, 0, 0},    {0, 255, 0, 0},  {0, 0, 255, 0}, {0, 0, 0, 200},
    {128, 64, 0, 0},   {0, 128, 200, 30}, {50, 50, 50, 0}, {0, 0, 0, 0},
};

static int PatchAt(int x, int y)
{
    return (y / Patch) * (Width / Patch) + x / Patch;
}

static void Fail(const char *what)
{
    fprintf(stderr, "make-colour-patches: %s\n", what);
    exit(1);
}

static void Check(struct heif_error error)
{
    if (error.code != heif_error_Ok) Fail(error.message);
}

/* Display P3 with sRGB's tone curve, as lcms2 writes it. */
static void *P3Profile(cmsUInt32Number *size)
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve *curve = cmsBuildParametricToneCurve(NULL, 4, srgbCurve);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsMLU *description = cmsMLUalloc(NULL, 1);
    void *bytes;
    cmsMLUsetASCII(description, "en", "US", "VeskConv fixture Display P3");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMD5computeID(profile);
    if (!cmsSaveProfileToMem(profile, NULL, size) || (bytes = malloc(*size)) == NULL ||
        !cmsSaveProfileToMem(profile, bytes, size))
        Fail("cannot make the P3 profile");
    cmsMLUfree(description);
    cmsFreeToneCurve(curve);
    cmsCloseProfile(profile);
    return bytes;
}

static void WriteHeic(const char *path, const void *icc, size_t iccSize)
{
    struct heif_image *image;
    struct heif_context *context = heif_context_alloc();
    struct heif_encoder *encoder;
    struct heif_encoding_options *options = heif_encoding_options_alloc();
    struct heif_color_profile_nclx *nclx = heif_nclx_color_profile_alloc();
    unsigned char *plane;
    int stride, x, y;
    Check(heif_image_create(Width, Height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image));
    Check(heif_image_add_plane(image, heif_channel_interleaved, Width, Height, 8));
    plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (y = 0; y < Height; ++y)
        for (x = 0; x < Width; ++x) memcpy(plane + (size_t)y * stride + 3 * x, Colours[PatchAt(x, y)], 3);
    if (icc != NULL) {
        Check(heif_image_set_raw_color_profile(image, "prof", icc, iccSize));
    } else {
        Check(heif_nclx_color_profile_set_color_primaries(nclx, heif_color_primaries_SMPTE_EG_432_1));
        Check(heif_nclx_color_profile_set_transfer_characteristics(nclx, heif_transfer_characteristic_IEC_61966_2_1));
        Check(heif_nclx_color_profile_set_matrix_coefficients(nclx, heif_matrix_coefficients_ITU_R_BT_601_6));
        nclx->full_range_flag = 1;
        Check(heif_image_set_nclx_color_profile(image, nclx));
        options->output_nclx_profile = nclx;
        /* libheif leaves nclx out by default, for macOS's sake. */
        options->macOS_compatibility_workaround_no_nclx_profile = 0;
    }
    Check(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder));
    Check(heif_encoder_set_lossless(encoder, 1));
    Check(heif_encoder_set_parameter_string(encoder, "chroma", "444"));
    Check(heif_context_encode_image(context, image, encoder, options, NULL));
    Check(heif_context_write_to_file(context, path));
    heif_nclx_color_profile_free(nclx);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_image_release(image);
    heif_context_free(context);
}

/* components 3 writes the RGB patches, 4 the inverted inks. */
static void WriteJpeg(const char *path, int components, const void *icc, cmsUInt32Number iccSize)
{
    struct jpeg_compress_struct info;
    struct jpeg_error_mgr error;
    JSAMPLE row[4 * Width];
    JSAMPROW rows[1] = {row};
    FILE *out = fopen(path, "wb");
    int c, x;
    if (out == NULL) Fail(path);
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = Width;
    info.image_height = Height;
    info.input_components = components;
    info.in_color_space = components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    for (c = 0; c < components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    jpeg_write_icc_profile(&info, icc, iccSize);
    while (info.next_scanline < Height) {
        for (x = 0; x < Width; ++x)
            for (c = 0; c < components; ++c) {
                const int patch = PatchAt(x, (int)info.next_scanline);
                row[components * x + c] = components == 4 ? (JSAMPLE)(255 - Inks[patch][c]) : Colours[patch][c];
            }
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    if (fclose(out) != 0) Fail(path);
}

static void WriteLinearPng(const char *path)
{
    FILE *out = fopen(path, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    png_byte row[3 * Width];
    int x, y;
    if (out == NULL || png == NULL || info == NULL || setjmp(png_jmpbuf(png))) Fail(path);
    png_init_io(png, out);
    png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_gAMA(png, info, 1.0);
    png_write_info(png, info);
    for (y = 0; y < Height; ++y) {
        for (x = 0; x < Width; ++x) memcpy(row + 3 * x, Colours[PatchAt(x, y)], 3);
        png_write_row(png, row);
    }
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    if (fclose(out) != 0) Fail(path);
}

static void *ReadFile(const char *path, cmsUInt32Number *size)
{
    FILE *in = fopen(path, "rb");
    void *bytes;
    long length;
    if (in == NULL || fseek(in, 0, SEEK_END) != 0 || (length = ftell(in)) <= 0) Fail(path);
    rewind(in);
    bytes = malloc((size_t)length);
    if (bytes == NULL || fread(bytes, 1, (size_t)length, in) != (size_t)length) Fail(path);
    fclose(in);
    *size = (cmsUInt32Number)length;
    return bytes;
}

int main(int argc, char **argv)
{
    cmsUInt32Number p3Size, cmykSize;
    void *p3, *cmyk;
    if (argc != 2) {
        fprintf(stderr, "usage: make-colour-patches CMYK-PROFILE.icc\n");
        return 2;
    }
    p3 = P3Profile(&p3Size);
    cmyk = ReadFile(argv[1], &cmykSize);
    WriteHeic("p3-icc.heic", p3, p3Size);
    WriteHeic("p3-nclx.heic", NULL, 0);
    WriteJpeg("p3-icc.jpg", 3, p3, p3Size);
    WriteJpeg("cmyk-icc.jpg", 4, cmyk, cmykSize);
    WriteLinearPng("gamma-1.png");
    free(p3);
    free(cmyk);
    return 0;
}

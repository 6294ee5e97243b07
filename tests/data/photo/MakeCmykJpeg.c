/* Writes a CMYK colour profile with lcms2 and a CMYK JPEG file that embeds it, with libjpeg.
 * The profile ("VeskConv test CMYK", ICC 4.3, output class) maps inks to Lab through a table of
 * 9 points per side sampled from a press of its own: each ink takes away its colour's
 * complement, the dots spread (exponent 1.25) and the paper is a little warm, so that its
 * colours differ plainly from the naive inverse of the inks. It has no Lab to CMYK table: the
 * tests only convert from CMYK. The picture is 48 x 32: cyan, magenta and yellow ramps across,
 * black growing downwards, stored as Adobe's programs store CMYK (inverted, with the Adobe
 * marker libjpeg writes for CMYK). Usage: MakeCmykJpeg PROFILE.icc PICTURE.jpg */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>
#include <lcms2.h>

enum { Width = 48, Height = 32 };

static double Channel(double ink, double black, double paper)
{
    return pow((1 - ink) * (1 - black), 1.25) * paper;
}

static cmsInt32Number SamplePress(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo)
{
    const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    const double rgb[3] = {Channel(c, k, 1.0), Channel(m, k, 0.97), Channel(y, k, 0.9)};
    cmsDoTransform((cmsHTRANSFORM)cargo, rgb, out, 1);
    return TRUE;
}

static int WriteProfile(const char *path, void **bytes, cmsUInt32Number *size)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(NULL);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(NULL);
    cmsPipeline *pipeline = cmsPipelineAlloc(NULL, 4, 3);
    cmsStage *table = cmsStageAllocCLut16bit(NULL, 9, 4, 3, NULL);
    cmsMLU *description = cmsMLUalloc(NULL, 1);
    FILE *out;
    if (toLab == NULL || !cmsStageSampleCLut16bit(table, SamplePress, toLab, 0)) return 0;
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    /* An AToB table of ICC 4 holds the grid between curves: identities here. */
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(NULL, 4, NULL));
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(NULL, 3, NULL));
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLUsetASCII(description, "en", "US", "VeskConv test CMYK");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsWriteTag(profile, cmsSigCopyrightTag, description);
    cmsMD5computeID(profile);
    if (!cmsSaveProfileToMem(profile, NULL, size)) return 0;
    *bytes = malloc(*size);
    if (*bytes == NULL || !cmsSaveProfileToMem(profile, *bytes, size)) return 0;
    out = fopen(path, "wb");
    if (out == NULL || fwrite(*bytes, 1, *size, out) != *size || fclose(out) != 0) return 0;
    cmsMLUfree(description);
    cmsPipelineFree(pipeline);
    cmsCloseProfile(profile);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return 1;
}

static int WritePicture(const char *path, const void *icc, cmsUInt32Number iccSize)
{
    struct jpeg_compress_struct info;
    struct jpeg_error_mgr error;
    JSAMPLE row[4 * Width];
    JSAMPROW rows[1] = {row};
    FILE *out = fopen(path, "wb");
    if (out == NULL) return 0;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = Width;
    info.image_height = Height;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    jpeg_write_icc_profile(&info, icc, iccSize);
    while (info.next_scanline < Height) {
        const int y = (int)info.next_scanline;
        for (int x = 0; x < Width; ++x) {
            const int ramp = 255 * (x % 16) / 15;
            const int inks[4] = {x < 16 ? ramp : 0, x >= 16 && x < 32 ? ramp : 0, x >= 32 ? ramp : 0,
                                 200 * y / (Height - 1)};
            for (int c = 0; c < 4; ++c) row[4 * x + c] = (JSAMPLE)(255 - inks[c]);
        }
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return fclose(out) == 0;
}

int main(int argc, char **argv)
{
    void *icc = NULL;
    cmsUInt32Number size = 0;
    if (argc != 3) return 2;
    if (!WriteProfile(argv[1], &icc, &size) || !WritePicture(argv[2], icc, size)) return 1;
    free(icc);
    return 0;
}

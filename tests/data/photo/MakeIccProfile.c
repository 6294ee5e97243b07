/* Writes a display profile for the photo fixtures with lcms2: an RGB to Lab table of 25 points
 * per side (about 94 kB, so that JPEG files need several APP2 markers for it) and the
 * description "VeskConv test RGB". Usage: MakeIccProfile OUTPUT */
#include <stdio.h>
#include <stdlib.h>

#include <lcms2.h>

int main(int argc, char **argv)
{
    cmsHPROFILE profile;
    cmsPipeline *pipeline;
    cmsStage *table;
    cmsMLU *description;
    cmsUInt32Number size = 0;
    void *bytes;
    FILE *out;
    if (argc != 2) return 2;
    profile = cmsCreateProfilePlaceholder(NULL);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigLabData);
    pipeline = cmsPipelineAlloc(NULL, 3, 3);
    table = cmsStageAllocCLut16bit(NULL, 25, 3, 3, NULL);
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    description = cmsMLUalloc(NULL, 1);
    cmsMLUsetASCII(description, "en", "US", "VeskConv test RGB");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsWriteTag(profile, cmsSigCopyrightTag, description);
    if (!cmsSaveProfileToMem(profile, NULL, &size)) return 1;
    bytes = malloc(size);
    if (bytes == NULL || !cmsSaveProfileToMem(profile, bytes, &size)) return 1;
    out = fopen(argv[1], "wb");
    if (out == NULL || fwrite(bytes, 1, size, out) != size || fclose(out) != 0) return 1;
    free(bytes);
    cmsMLUfree(description);
    cmsPipelineFree(pipeline);
    cmsCloseProfile(profile);
    return 0;
}

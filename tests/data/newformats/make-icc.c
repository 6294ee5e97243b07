/* Writes a small RGB colour profile (Display P3 primaries, D65, gamma 2.2) with its own
 * description, so that a test can tell it from any profile a library makes up. */
#include <lcms2.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    cmsToneCurve *gamma, *curves[3];
    cmsHPROFILE profile;
    cmsMLU *description;
    if (argc != 2) {
        fprintf(stderr, "usage: make-icc OUT.icc\n");
        return 2;
    }
    gamma = cmsBuildGamma(NULL, 2.2);
    curves[0] = curves[1] = curves[2] = gamma;
    profile = cmsCreateRGBProfile(&white, &primaries, curves);
    description = cmsMLUalloc(NULL, 1);
    cmsMLUsetASCII(description, "en", "US", "VeskConv fixture P3");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMD5computeID(profile);
    if (!cmsSaveProfileToFile(profile, argv[1])) return 1;
    cmsMLUfree(description);
    cmsFreeToneCurve(gamma);
    cmsCloseProfile(profile);
    return 0;
}

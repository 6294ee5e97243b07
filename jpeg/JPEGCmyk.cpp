/*
 * Decides whether a CMYK or YCCK file's embedded profile can drive the conversion, and turns
 * decoded rows of four ink bytes into three-byte pixels. TakeCmykProfile moves the profile out of
 * the metadata; the TCmykConversion constructor builds one lcms2 transform from it, which Convert
 * then applies to each row. Without a transform, Convert falls back to plain arithmetic on the
 * inks.
 */
#include "JPEGCmyk.h"

#include <lcms2.h>

#include "IccProfile.h"
#include "Translate.h"

namespace {

using TProfile = std::unique_ptr<void, decltype(&cmsCloseProfile)>;

bool IsCmykFile(const jpeg_decompress_struct& info)
{
    return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

TProfile Opened(const std::string& icc)
{
    return {cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())), cmsCloseProfile};
}

bool DescribesCmyk(const std::string& icc)
{
    if (!IsSaneIccProfile(icc)) return false;
    const TProfile profile = Opened(icc);
    return profile && cmsGetColorSpace(profile.get()) == cmsSigCmykData;
}

// Relative colorimetric with black-point compensation, as the colour stage converts: the inks'
// colours sRGB can show stay as the profile gives them, and the darkest ink becomes black.
std::unique_ptr<void, void (*)(void*)> TransformToSrgb(const std::string& icc, bool inverted)
{
    if (icc.empty()) return {nullptr, cmsDeleteTransform};
    const TProfile cmyk = Opened(icc);
    const TProfile srgb(cmsCreate_sRGBProfile(), cmsCloseProfile);
    if (!cmyk || !srgb) return {nullptr, cmsDeleteTransform};
    // The transform stays usable after both profiles close on return. If lcms2 cannot build it,
    // the pointer is null and Convert takes the arithmetic path.
    return {cmsCreateTransform(cmyk.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb.get(), TYPE_BGR_8,
                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION),
            cmsDeleteTransform};
}

}  // namespace

std::string TakeCmykProfile(const jpeg_decompress_struct& info, TPictureMetadata& metadata)
{
    if (!IsCmykFile(info) || metadata.Icc.empty()) return "";
    std::string profile = std::move(metadata.Icc);
    // A moved-from string has an unspecified value, so this clear is what guarantees the profile
    // is gone from the metadata.
    metadata.Icc.clear();
    if (DescribesCmyk(profile)) return profile;
    metadata.Warnings.push_back(Tr("TJPEGImage", "ICC profile dropped: it does not describe the file's CMYK inks"));
    return "";
}

TCmykConversion::TCmykConversion(const std::string& profile, bool inverted)
    : transform_(TransformToSrgb(profile, inverted))
{
}

void TCmykConversion::Convert(const uint8_t* cmyk, uint8_t* bgr, int width) const
{
    if (transform_) {
        cmsDoTransform(transform_.get(), cmyk, bgr, static_cast<cmsUInt32Number>(width));
        return;
    }
    // Adobe's files store inverted inks, so each channel times black is the colour.
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned k = cmyk[3];
        // Samples 200, 100, 50 with black 128 give red 100, green 50 and blue 25, each rounded
        // down.
        bgr[0] = static_cast<uint8_t>(cmyk[2] * k / 255);
        bgr[1] = static_cast<uint8_t>(cmyk[1] * k / 255);
        bgr[2] = static_cast<uint8_t>(cmyk[0] * k / 255);
    }
}

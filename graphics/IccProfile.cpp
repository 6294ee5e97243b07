#include "IccProfile.h"

#include <cstdint>
#include <vector>

#include <lcms2.h>

namespace {

// Closes the profile on every way out.
struct TProfileHandle {
    cmsHPROFILE Handle;
    explicit TProfileHandle(cmsHPROFILE handle) : Handle(handle) {}
    TProfileHandle(const TProfileHandle&) = delete;
    TProfileHandle& operator=(const TProfileHandle&) = delete;
    ~TProfileHandle()
    {
        if (Handle != nullptr) cmsCloseProfile(Handle);
    }
};

// The lcms2 pixel format of a picture in the profile's colour space; 0 for the spaces no JPEG or
// PNG picture is stored in.
cmsUInt32Number PixelFormatOf(cmsColorSpaceSignature space)
{
    switch (space) {
    case cmsSigGrayData: return TYPE_GRAY_16;
    case cmsSigRgbData: return TYPE_RGB_16;
    case cmsSigCmykData: return TYPE_CMYK_16;
    default: return 0;
    }
}

// The classes that describe a device's or a colour space's colours; links and abstract profiles
// join two spaces and describe no picture.
bool DescribesPictures(cmsProfileClassSignature profileClass)
{
    return profileClass == cmsSigInputClass || profileClass == cmsSigDisplayClass ||
           profileClass == cmsSigOutputClass || profileClass == cmsSigColorSpaceClass;
}

// The size the profile's header declares (its first four bytes, big-endian).
uint32_t DeclaredSize(const std::string& icc)
{
    const auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(icc[at])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

bool BuildsTransformToLab(cmsHPROFILE profile, cmsUInt32Number format)
{
    const TProfileHandle lab(cmsCreateLab4Profile(nullptr));
    if (lab.Handle == nullptr) return false;
    // Neither cached nor optimised: only whether lcms2 can read the colour mapping matters.
    const cmsHTRANSFORM transform = cmsCreateTransform(profile, format, lab.Handle, TYPE_Lab_16, INTENT_PERCEPTUAL,
                                                       cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    if (transform == nullptr) return false;
    cmsDeleteTransform(transform);
    return true;
}

}  // namespace

std::optional<std::string> IccDescription(const std::string& icc)
{
    if (icc.empty() || icc.size() > UINT32_MAX) return std::nullopt;
    const TProfileHandle profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    if (profile.Handle == nullptr) return std::nullopt;
    // The first call gives the length with its terminating zero; 0 means there is no description.
    const cmsUInt32Number length = cmsGetProfileInfoASCII(profile.Handle, cmsInfoDescription, "en", "US", nullptr, 0);
    if (length == 0) return std::nullopt;
    std::vector<char> text(length);
    cmsGetProfileInfoASCII(profile.Handle, cmsInfoDescription, "en", "US", text.data(), length);
    return std::string(text.data());
}

bool IsSaneIccProfile(const std::string& icc)
{
    // An ICC header is 128 bytes, followed by the tag count. A profile shorter than its header
    // says was cut; one with bytes past its end was padded, which some writers do.
    constexpr size_t SmallestProfile = 132;
    if (icc.size() < SmallestProfile || icc.size() > UINT32_MAX || DeclaredSize(icc) > icc.size()) return false;
    const TProfileHandle profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    if (profile.Handle == nullptr || !DescribesPictures(cmsGetDeviceClass(profile.Handle))) return false;
    const cmsUInt32Number format = PixelFormatOf(cmsGetColorSpace(profile.Handle));
    return format != 0 && BuildsTransformToLab(profile.Handle, format);
}

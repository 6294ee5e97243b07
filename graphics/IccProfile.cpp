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

// Where the profile header keeps its size, its class and its colour space, each four bytes
// big-endian. They are read from the bytes rather than through lcms2, whose enumerations a
// damaged header fills with values they do not have.
constexpr size_t SizeOffset = 0;
constexpr size_t ClassOffset = 12;
constexpr size_t ColourSpaceOffset = 16;

uint32_t HeaderField(const std::string& icc, size_t offset)
{
    const auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(icc[offset + at])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The lcms2 pixel format of a picture in the profile's colour space; 0 for the spaces no JPEG or
// PNG picture is stored in.
cmsUInt32Number PixelFormatOf(uint32_t space)
{
    if (space == static_cast<uint32_t>(cmsSigGrayData)) return TYPE_GRAY_16;
    if (space == static_cast<uint32_t>(cmsSigRgbData)) return TYPE_RGB_16;
    if (space == static_cast<uint32_t>(cmsSigCmykData)) return TYPE_CMYK_16;
    return 0;
}

// The classes that describe a device's or a colour space's colours; links and abstract profiles
// join two spaces and describe no picture.
bool DescribesPictures(uint32_t profileClass)
{
    return profileClass == static_cast<uint32_t>(cmsSigInputClass) ||
           profileClass == static_cast<uint32_t>(cmsSigDisplayClass) ||
           profileClass == static_cast<uint32_t>(cmsSigOutputClass) ||
           profileClass == static_cast<uint32_t>(cmsSigColorSpaceClass);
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
    if (icc.size() < SmallestProfile || icc.size() > UINT32_MAX || HeaderField(icc, SizeOffset) > icc.size() ||
        !DescribesPictures(HeaderField(icc, ClassOffset)))
        return false;
    const cmsUInt32Number format = PixelFormatOf(HeaderField(icc, ColourSpaceOffset));
    if (format == 0) return false;
    const TProfileHandle profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    return profile.Handle != nullptr && BuildsTransformToLab(profile.Handle, format);
}

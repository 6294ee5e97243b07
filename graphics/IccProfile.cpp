#include "IccProfile.h"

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

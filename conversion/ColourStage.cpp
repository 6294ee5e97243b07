#include "ColourStage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include <lcms2.h>

#include "Exceptions.h"
#include "IccProfile.h"

namespace {

using TProfile = std::unique_ptr<void, decltype(&cmsCloseProfile)>;
using TToneCurve = std::unique_ptr<cmsToneCurve, decltype(&cmsFreeToneCurve)>;
using TTransform = std::unique_ptr<void, void (*)(void*)>;

// Relative colorimetric with black-point compensation for every source. Most profiles pictures
// carry are matrix-shapers without perceptual tables, for which lcms2 falls back to colorimetric
// anyway; colours sRGB can show then stay as they are, and the source's black still becomes
// sRGB's black rather than a grey. Perceptual tables, where a profile has them, differ from one
// maker to the next and would move colours that needed no moving.
constexpr cmsUInt32Number Intent = INTENT_RELATIVE_COLORIMETRIC;
constexpr cmsUInt32Number TransformFlags = cmsFLAGS_BLACKPOINTCOMPENSATION;

// sRGB's primaries and D65 white, as PNG's cHRM chunk gives them.
constexpr TChromaticities SrgbChromaticities{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
constexpr double SrgbGamma = 0.45455;

TProfile NoProfile()
{
    return TProfile(nullptr, cmsCloseProfile);
}

TProfile SrgbProfile()
{
    return TProfile(cmsCreate_sRGBProfile(), cmsCloseProfile);
}

TToneCurve SrgbToneCurve()
{
    // The sRGB curve in lcms2's parametric type 4: Y = ((aX + b)^g for X >= d, else cX.
    const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return TToneCurve(cmsBuildParametricToneCurve(nullptr, 4, parameters), cmsFreeToneCurve);
}

TProfile RgbProfile(const TChromaticities& c, const cmsToneCurve* curve)
{
    const cmsCIExyY white{c.WhiteX, c.WhiteY, 1.0};
    const cmsCIExyYTRIPLE primaries{{c.RedX, c.RedY, 1.0}, {c.GreenX, c.GreenY, 1.0}, {c.BlueX, c.BlueY, 1.0}};
    cmsToneCurve* curves[3] = {const_cast<cmsToneCurve*>(curve), const_cast<cmsToneCurve*>(curve),
                               const_cast<cmsToneCurve*>(curve)};
    return TProfile(cmsCreateRGBProfile(&white, &primaries, curves), cmsCloseProfile);
}

TTransform TransformToSrgb(cmsHPROFILE source, cmsUInt32Number format,
                                                        cmsUInt32Number extraFlags)
{
    const TProfile srgb = SrgbProfile();
    return {cmsCreateTransform(source, format, srgb.get(), format, Intent, TransformFlags | extraFlags),
            cmsDeleteTransform};
}

// Whether the profile gives sRGB's own colours: every colour of a coarse grid comes out of the
// transform to sRGB within 2 of itself, about what two renditions of the sRGB curve differ by.
// A gamma of 2.2 moves dark greys by 4 or more.
bool GivesSrgbColours(cmsHPROFILE profile)
{
    const auto transform = TransformToSrgb(profile, TYPE_RGB_8, 0);
    if (!transform) return false;
    constexpr std::array<uint8_t, 6> levels{0, 51, 102, 153, 204, 255};
    std::array<uint8_t, 3 * 6 * 6 * 6> grid{};
    size_t at = 0;
    for (const uint8_t red : levels)
        for (const uint8_t green : levels)
            for (const uint8_t blue : levels) {
                grid[at++] = red;
                grid[at++] = green;
                grid[at++] = blue;
            }
    std::array<uint8_t, grid.size()> converted{};
    cmsDoTransform(transform.get(), grid.data(), converted.data(), grid.size() / 3);
    return std::equal(grid.begin(), grid.end(), converted.begin(),
                      [](uint8_t a, uint8_t b) { return std::abs(a - b) <= 2; });
}

// BGR rows cannot go through a grey profile: an RGB profile with its tone curve on every
// channel and sRGB's primaries gives the greys the same lightness, and keeps what colour rows
// tagged with a grey profile have.
TProfile RgbProfileOfGrey(cmsHPROFILE grey)
{
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(grey, cmsSigGrayTRCTag));
    if (curve == nullptr) return NoProfile();
    return RgbProfile(SrgbChromaticities, curve);
}

// The RGB profile of an ICC profile's pixels; none for CMYK profiles.
TProfile RgbProfileOfIcc(const std::string& icc)
{
    TProfile profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())), cmsCloseProfile);
    if (!profile) return NoProfile();
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile.get());
    if (space == cmsSigRgbData) return profile;
    if (space == cmsSigGrayData) return RgbProfileOfGrey(profile.get());
    return NoProfile();
}

bool Near(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance;
}

bool AreSrgbChromaticities(const TChromaticities& c)
{
    // cHRM stores hundred-thousandths; writers round sRGB's values in their own ways.
    constexpr double tolerance = 0.0005;
    const TChromaticities& s = SrgbChromaticities;
    return Near(c.WhiteX, s.WhiteX, tolerance) && Near(c.WhiteY, s.WhiteY, tolerance) &&
           Near(c.RedX, s.RedX, tolerance) && Near(c.RedY, s.RedY, tolerance) &&
           Near(c.GreenX, s.GreenX, tolerance) && Near(c.GreenY, s.GreenY, tolerance) &&
           Near(c.BlueX, s.BlueX, tolerance) && Near(c.BlueY, s.BlueY, tolerance);
}

// A chromaticity a colour can have: x and y within 0 .. 1 with x + y at most 1, and y above 0
// (lcms2 divides by it).
bool IsChromaticity(double x, double y)
{
    return x >= 0 && y > 0 && x + y <= 1;
}

bool AreUsableChromaticities(const TChromaticities& c)
{
    return IsChromaticity(c.WhiteX, c.WhiteY) && IsChromaticity(c.RedX, c.RedY) &&
           IsChromaticity(c.GreenX, c.GreenY) && IsChromaticity(c.BlueX, c.BlueY);
}

bool IsUsableGamma(const std::optional<double>& gamma)
{
    return gamma && std::isfinite(*gamma) && *gamma > 0;
}

// gAMA gives the encoding exponent; the profile's curve decodes, with its inverse. Without a
// gAMA the curve is sRGB's, without a usable cHRM the primaries are.
TProfile ProfileOfPngChunks(const TPictureMetadata& metadata)
{
    const bool gamma = IsUsableGamma(metadata.Gamma);
    const bool chromaticities = metadata.Chromaticities && AreUsableChromaticities(*metadata.Chromaticities);
    const bool srgbGamma = !gamma || Near(*metadata.Gamma, SrgbGamma, SrgbGamma * 0.01);
    const bool srgbPrimaries = !chromaticities || AreSrgbChromaticities(*metadata.Chromaticities);
    if (srgbGamma && srgbPrimaries) return NoProfile();
    const TToneCurve curve = gamma ? TToneCurve(cmsBuildGamma(nullptr, 1 / *metadata.Gamma), cmsFreeToneCurve)
                                   : SrgbToneCurve();
    if (!curve) return NoProfile();
    return RgbProfile(chromaticities ? *metadata.Chromaticities : SrgbChromaticities, curve.get());
}

// The RGB profile the pixels are in, as the metadata describes them; none when they are sRGB or
// nothing usable says otherwise.
TProfile SourceProfileOf(const TPictureMetadata& metadata)
{
    if (IsSaneIccProfile(metadata.Icc)) {
        TProfile profile = RgbProfileOfIcc(metadata.Icc);
        return profile && !GivesSrgbColours(profile.get()) ? std::move(profile) : NoProfile();
    }
    if (metadata.SrgbIntent) return NoProfile();
    if (!metadata.Gamma && !metadata.Chromaticities) return NoProfile();
    return ProfileOfPngChunks(metadata);
}

TTransform RowTransform(const TRowSource& source, const TPictureMetadata& metadata)
{
    const TProfile profile = SourceProfileOf(metadata);
    if (!profile) return {nullptr, cmsDeleteTransform};
    if (source.Channels() == 4) return TransformToSrgb(profile.get(), TYPE_BGRA_8, cmsFLAGS_COPY_ALPHA);
    return TransformToSrgb(profile.get(), TYPE_BGR_8, 0);
}

}  // namespace

bool HasColourDescription(const TPictureMetadata& metadata)
{
    return SourceProfileOf(metadata) != nullptr;
}

std::unique_ptr<TRowSource> SrgbRowsOf(TRowSource& source, const TPictureMetadata& metadata)
{
    auto transform = RowTransform(source, metadata);
    if (!transform) return nullptr;
    return std::unique_ptr<TRowSource>(new TSrgbRows(source, std::move(transform)));
}

void DropColourDescription(TPictureMetadata& metadata)
{
    metadata.Icc.clear();
    metadata.Gamma.reset();
    metadata.Chromaticities.reset();
    metadata.SrgbIntent.reset();
}

TSrgbRows::TSrgbRows(TRowSource& source, const TPictureMetadata& metadata)
    : TSrgbRows(source, RowTransform(source, metadata))
{
    if (!transform_) throw EInvalidGraphic("The picture's colours cannot be converted to sRGB");
}

TSrgbRows::TSrgbRows(TRowSource& source, TTransform transform) : source_(source), transform_(std::move(transform))
{
}

void TSrgbRows::ReadRows(uint8_t* rows, int count, ptrdiff_t stride)
{
    source_.ReadRows(rows, count, stride);
    const auto width = static_cast<cmsUInt32Number>(source_.Width());
    for (int k = 0; k < count; ++k) {
        uint8_t* row = rows + stride * k;
        // Input and output have the same layout, so lcms2 converts each pixel where it lies.
        cmsDoTransform(transform_.get(), row, row, width);
    }
}

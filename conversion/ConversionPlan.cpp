#include "ConversionPlan.h"

#include <algorithm>
#include <climits>

#include "ColourStage.h"
#include "Exceptions.h"
#include "MetadataEdit.h"
#include "Orientation.h"
#include "PixelLimit.h"
#include "Translate.h"

namespace {

// A target holds a picture of at least 1 x 1, and no side larger than a bitmap can have.
void RequireWritableSize(const TPixelSize& size, const std::string& target)
{
    if (size.Width <= 0 || size.Height <= 0)
        throw EInvalidGraphic(Format(Tr("Conversion", "cannot write %s: the picture is %lld x %lld pixels"),
                                     target.c_str(), static_cast<long long>(size.Width),
                                     static_cast<long long>(size.Height)));
    const int64_t longest = std::max(size.Width, size.Height);
    if (longest > INT_MAX)
        throw EInvalidGraphic(Format(
            Tr("Conversion", "cannot write %s: the resized picture would be %lld pixels across"),
            target.c_str(), static_cast<long long>(longest)));
    CheckPicturePixels(static_cast<uint64_t>(size.Width), static_cast<uint64_t>(size.Height));
}

bool SameColourDescription(const TPictureMetadata& a, const TPictureMetadata& b)
{
    return a.Icc == b.Icc && a.Gamma == b.Gamma && a.Chromaticities == b.Chromaticities &&
           a.SrgbIntent == b.SrgbIntent;
}

// A profile the writer's encoder cannot hold is left out, so that its colours are converted.
void LeaveOutUnheldProfile(const TTargetWriter& writer, TPictureMetadata& metadata)
{
    if (writer.HoldsProfile == nullptr || metadata.Icc.empty() || writer.HoldsProfile(metadata.Icc)) return;
    metadata.Icc.clear();
    metadata.Warnings.push_back(Format(
        Tr("Conversion", "ICC profile dropped: the %s encoder cannot read it, so the colours are converted to sRGB"),
        writer.Name));
}

}  // namespace

TConversionPlan PlanConversion(const TConversionRequest& request, const TTargetWriter& writer, int width,
                               int height, const TPictureMetadata& metadata)
{
    const TPixelSize size = ResizedSize(request.Resize, width, height);
    RequireWritableSize(size, request.Target);
    TConversionPlan plan;
    plan.Width = static_cast<int>(size.Width);
    plan.Height = static_cast<int>(size.Height);
    plan.Resizes = plan.Width != width || plan.Height != height;
    plan.Metadata = CarriedMetadata(writer.Carries, MetadataForTarget(metadata, request.Metadata));
    // A density says how large the source's pixels are printed; other pixels, another size.
    if (plan.Resizes) plan.Metadata.Resolution.reset();
    if (request.Colour == TColourChoice::Srgb) DropColourDescription(plan.Metadata);
    LeaveOutUnheldProfile(writer, plan.Metadata);
    // Colours read in another space than the one the target says it holds would shift. A target
    // that keeps the source's description needs no look at it (lcms2 builds transforms for that).
    plan.ConvertsToSrgb = !SameColourDescription(metadata, plan.Metadata) && HasColourDescription(metadata) &&
                          !HasColourDescription(plan.Metadata);
    return plan;
}

TConversionPlan PlanCodedJpegConversion(const TConversionRequest& request, const TTargetWriter& writer,
                                        const TJpegHeader& header)
{
    TPictureMetadata stored = header.Metadata;
    stored.StoredOrientationKept = true;
    // Sizes apply to the picture as it is shown.
    const bool turned = request.AutoOrient && OrientationSwapsSides(PictureOrientation(stored).value_or(1));
    TConversionPlan plan = PlanConversion(request, writer, turned ? header.Height : header.Width,
                                          turned ? header.Width : header.Height, stored);
    plan.TakesCodedJpeg = writer.WriteCodedJpeg != nullptr && !request.Encoder.ReencodeJpeg &&
                          (header.Components == 1 || header.Components == 3) && !plan.Resizes &&
                          !plan.ConvertsToSrgb;
    return plan;
}

bool NeedsFlattening(const TTargetWriter& writer, int channels)
{
    return channels == 4 && !writer.Carries.Alpha;
}

/*
 * Carries a JPEG file's compressed picture into a new JPEG file without decoding it to pixels. The
 * source is read whole, its layout and metadata are parsed, and the same planning step that serves
 * other conversions decides what the request implies. Whatever would need new pixels is refused
 * before the target is opened. Only then are the coefficients transformed and the result written
 * and committed.
 */
#include "LosslessTransform.h"

#include "ConversionPlan.h"
#include "Exceptions.h"
#include "JPEGTransform.h"
#include "MetadataEdit.h"
#include "Orientation.h"
#include "Streams.h"
#include "TargetWriters.h"
#include "Translate.h"

namespace {

std::vector<uint8_t> ReadSourceFile(const std::string& source)
{
    // The stream closes on return, so the source is no longer held open when the target is
    // written.
    TFileStream file(source, fmOpenRead | fmShareDenyWrite);
    return ReadToEnd(file);
}

// Every JPEG file starts with the start-of-image marker.
void RequireJpegData(const std::vector<uint8_t>& file, const std::string& source)
{
    if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0xD8) return;
    throw EInvalidGraphic(Format(Tr("Conversion", "%s is not a JPEG file: only JPEG data can be carried over "
                                                  "without re-encoding; convert it without the lossless transform"),
                                 source.c_str()));
}

// The transform keeps every pixel as it is: a plan that would change them cannot be carried out.
void RequireKeptPicture(const TConversionPlan& plan, const std::string& source)
{
    if (plan.Resizes)
        throw EInvalidGraphic(Format(Tr("Conversion", "cannot resize %s without re-encoding; convert it without the "
                                                      "lossless transform"),
                                     source.c_str()));
    if (plan.ConvertsToSrgb)
        throw EInvalidGraphic(Format(
            Tr("Conversion", "cannot drop the colour profile of %s: its colours would have to be converted to sRGB, "
                             "which needs re-encoding; keep the profile or convert it without the lossless "
                             "transform"),
            source.c_str()));
}

// Only the right and bottom edges of a JPEG picture can hold partial blocks. With 16-pixel blocks
// a width of 1000 leaves 8 pixels in the 63rd block, which a mirroring would have to put on the
// left.
void RequireWholeBlocks(const TJpegLayout& layout, int orientation, const std::string& source)
{
    if (TurnsWholeBlocks(layout, orientation)) return;
    throw EInvalidGraphic(Format(
        Tr("Conversion", "cannot turn %s upright without re-encoding: its %d x %d pixels do not fill whole %d x %d "
                         "blocks at the edges that EXIF orientation %d moves; convert it without the lossless "
                         "transform, or keep its stored orientation"),
        source.c_str(), layout.Width, layout.Height, layout.BlockWidth, layout.BlockHeight, orientation));
}

void WriteTarget(const std::vector<uint8_t>& file, const std::string& target)
{
    // Commit comes last, so an exception while writing leaves the function without it.
    TAtomicFileStream stream(target);
    stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    stream.Commit();
}

}  // namespace

TMetadataWarnings ConvertLosslessly(const TConversionRequest& request)
{
    VESK_ASSERT(request.Kind == tkJpeg, "the lossless transform writes JPEG targets");
    const std::vector<uint8_t> file = ReadSourceFile(request.Source);
    RequireJpegData(file, request.Source);
    TJpegLayout layout = ReadJpegLayout(file);
    // A file that states no orientation counts as 1, upright.
    const int orientation = request.AutoOrient ? PictureOrientation(layout.Metadata).value_or(1) : 1;
    // Set before planning, because the plan is made from this metadata.
    layout.Metadata.StoredOrientationKept = !request.AutoOrient;
    const bool swaps = OrientationSwapsSides(orientation);
    // The plan gets the sides as they are after the turn: a stored 4000 x 3000 picture with
    // orientation 6 is planned as 3000 x 4000.
    const TConversionPlan plan = PlanConversion(request, TargetWriterOf(tkJpeg), swaps ? layout.Height : layout.Width,
                                                swaps ? layout.Width : layout.Height, layout.Metadata);
    RequireKeptPicture(plan, request.Source);
    RequireWholeBlocks(layout, orientation, request.Source);

    TPictureMetadata metadata = plan.Metadata;
    TJpegTransformSettings settings;
    settings.Orientation = orientation;
    settings.Progressive = request.Jpeg.Progressive;
    // The call is handed the warnings of the same metadata that is returned below, so it has to
    // come before the return.
    settings.Markers = JpegMetadataMarkers(metadata, metadata.Warnings);
    if (metadata.Resolution) settings.Density = JfifDensityOf(*metadata.Resolution);
    WriteTarget(TransformJpeg(file, settings), request.Target);
    return metadata.Warnings;
}

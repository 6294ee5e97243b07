// What the conversion of one source does to its pixels and metadata, decided from the request,
// the target writer's declaration and what the source's header says, before any pixel is read.
#pragma once

#include <string>

#include "ConversionRequest.h"
#include "PictureMetadata.h"
#include "TargetWriters.h"

struct TConversionPlan {
    // The target's size in pixels.
    int Width = 0;
    int Height = 0;
    // Whether the size differs from the (upright) source's.
    bool Resizes = false;
    // Whether the colours are converted to sRGB: the source describes other colours and the target
    // will not carry the description.
    bool ConvertsToSrgb = false;
    // What the target holds of the source's metadata.
    TPictureMetadata Metadata;

    // Whether the picture, when held whole, goes to the target as it is.
    bool KeepsPicture() const { return !Resizes && !ConvertsToSrgb; }
};

// Plans the conversion of a source of width x height (as it will be read: upright unless the
// request keeps the stored orientation) carrying metadata. A target without pixels, or one larger
// than a picture may be, fails the file with a message naming the target.
TConversionPlan PlanConversion(const TConversionRequest& request, const TTargetWriter& writer, int width,
                               int height, const TPictureMetadata& metadata);

// Whether rows of these channels need laying over the background for the writer.
bool NeedsFlattening(const TTargetWriter& writer, int channels);
